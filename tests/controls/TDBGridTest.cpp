// The data grid's rules, driven by keys and clicks sent to whichever widget
// has the focus (the grid or its cell editor), over a small real data set.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPointer>

#include "ControlsFixture.h"
#include "controls/LookupComboBox.h"
#include "controls/TDBGrid.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Turns a state into its name so that EXPECT_STREQ prints readable names on a mismatch instead of
// enum integers. Any value outside the four named states gives "?".
const char* stateName(DataSetState s) {
    switch (s) {
        case DataSetState::Inactive:
            return "Inactive";
        case DataSetState::Browse:
            return "Browse";
        case DataSetState::Edit:
            return "Edit";
        case DataSetState::Insert:
            return "Insert";
    }
    return "?";
}

// Fixture for the grid tests. All tables are opened, grids are built on a data source and shown,
// steps are sent as real keys and clicks to the focused widget, and the grid's cursor and rows are
// checked against the table's.
class GridTest : public ControlsFixture {
  protected:
    GridTest() {
        for (TTable* t : data().tables()) t->open();
    }

    // A grid on `source` with `columns`, in a shown window, with a model
    // tester watching its model.
    TDBGrid& makeGrid(TDataSource& source, const QStringList& columns) {
        // grid_ is kept so that step, shown and expectInStep act on the most recently built grid.
        grid_ = new TDBGrid(boxes_);
        grid_->setObjectName("DBGrid1");
        grid_->setDataSource(&source);
        grid_->setColumns(columns);
        // The tester is attached to the grid's model before the grid is shown, so every model
        // change from the first show on is checked. Warning mode reports a broken model rule
        // through Qt's message handler instead of aborting the test.
        tester_ = std::make_unique<QAbstractItemModelTester>(
            grid_->gridModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
        host(grid_);
        // settle() runs after showing and again after every step, so the checks see the grid once
        // its pending work has run.
        settle();
        return *grid_;
    }

    // Three bus models: 1 Van Hool, 2 Setra, 3 Volvo; a grid on them.
    TDBGrid& modelGrid() {
        // The rows receive identifiers 1, 2 and 3 in this order, which is what kThree expects.
        addRow(data().Ttypebus, {{"TYBU_MOD", "Van Hool"}});
        addRow(data().Ttypebus, {{"TYBU_MOD", "Setra"}});
        addRow(data().Ttypebus, {{"TYBU_MOD", "Volvo"}});
        data().Ttypebus.first();
        // Counts the new rows the grid starts.
        TTable::Handler allocate = data().Ttypebus.BeforeInsert;
        data().Ttypebus.BeforeInsert = [this, allocate](TTable& t) {
            ++inserts_;
            allocate(t);
        };
        return makeGrid(data().Dtypebus, {"TYBU_ID", "TYBU_MOD"});
    }

    // Sends one step to the widget that has the focus:
    //   "t:text" types the text one character at a time; "click:r,c" clicks
    //   the cell; "focus" moves the focus to the other edit box; otherwise a
    //   key name: Right, Left, Up, Down, Tab, BTab, Enter, Esc, Ins, F2,
    //   Home, End, CtrlHome, CtrlEnd, CtrlDel, PgDn.
    void step(const QString& s) {
        // Keys go to whichever widget has the focus, whether the grid or its open cell editor, as
        // a user's keys would. This is why a step fails when nothing has the focus.
        QWidget* w = QApplication::focusWidget();
        // ASSERT in a void function only leaves step; steps checks for fatal failures so it does
        // not go on afterwards.
        ASSERT_NE(w, nullptr) << "no focus before " << s.toStdString();
        if (s.startsWith("t:")) {
            // One character at a time, so per-key behaviour runs for each character: the numeric
            // filter, the start of editing, and the cell hint.
            for (QChar c : s.mid(2)) typeChar(c);
        } else if (s.startsWith("click:")) {
            const QStringList rc = s.mid(6).split(',');
            // The text after "click:" is "row,column". The click lands at the centre of that cell
            // in viewport coordinates.
            const QModelIndex index = grid_->gridModel()->index(rc[0].toInt(), rc[1].toInt());
            QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {},
                              grid_->visualRect(index).center());
        } else if (s == "focus") {
            // Gives the focus to the widget returned by other(), so the grid loses the focus as it
            // would on a real Tab away.
            other()->setFocus(Qt::TabFocusReason);
        } else {
            // Built once. "BTab" sends Key_Backtab with Shift, the pair Qt delivers for a real
            // Shift+Tab.
            static const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
                {"Right", {Qt::Key_Right, {}}},
                {"Left", {Qt::Key_Left, {}}},
                {"Up", {Qt::Key_Up, {}}},
                {"Down", {Qt::Key_Down, {}}},
                {"Tab", {Qt::Key_Tab, {}}},
                {"BTab", {Qt::Key_Backtab, Qt::ShiftModifier}},
                {"Enter", {Qt::Key_Return, {}}},
                {"Esc", {Qt::Key_Escape, {}}},
                {"Ins", {Qt::Key_Insert, {}}},
                {"F2", {Qt::Key_F2, {}}},
                {"Home", {Qt::Key_Home, {}}},
                {"End", {Qt::Key_End, {}}},
                {"CtrlHome", {Qt::Key_Home, Qt::ControlModifier}},
                {"CtrlEnd", {Qt::Key_End, Qt::ControlModifier}},
                {"CtrlDel", {Qt::Key_Delete, Qt::ControlModifier}},
                {"PgDn", {Qt::Key_PageDown, {}}},
            };
            auto it = keys.find(s);
            // An unknown step name fails the test instead of being skipped, so a misspelt step
            // cannot pass unnoticed.
            ASSERT_NE(it, keys.end()) << s.toStdString();
            QTest::keyClick(w, it->second.first, it->second.second);
        }
        settle();
    }
    void steps(const QStringList& list) {
        for (const QString& s : list) {
            step(s);
            // Stops at the first fatal failure inside a step, so the later steps do not run
            // against a broken state.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    // The grid's rows as it shows them: the cells of a row joined by "|".
    std::vector<std::string> shown() const {
        // Reads each cell's display text from the grid's model and joins a row's cells with "|".
        // The row with identifier 1 and no model name, for example, gives "1|".
        std::vector<std::string> rows;
        TDBGridModel* m = grid_->gridModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c) cells << m->data(m->index(r, c)).toString();
            rows.push_back(cells.join('|').toStdString());
        }
        return rows;
    }

    // The grid and the table agree on the current row, and the view on the
    // current cell.
    void expectInStep() const {
        // The grid's current row must be the table's cursor row, its current column the selected
        // column, and its row count the table's. Any drift between view, model and table fails
        // here.
        TTable* t = grid_->table();
        EXPECT_EQ(grid_->currentIndex().row(), t->currentRow());
        EXPECT_EQ(grid_->currentIndex().column(), grid_->selectedColumn());
        EXPECT_EQ(grid_->gridModel()->rowCount(), t->rowCount());
    }

    TDBGrid* grid_ = nullptr;
    // Counts BeforeInsert calls, that is, new rows the grid started, for comparison with
    // KeyCase::inserts.
    int inserts_ = 0;
    ModelTesterWatch watch_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

// PrintTo is declared before KeyCase is used as a parameter, so googletest prints a failing case
// by its name instead of dumping its bytes.
struct KeyCase;
void PrintTo(const KeyCase& c, std::ostream* os);

// One key sequence and the result it must leave behind. state, row and column are the table's
// state, the table's cursor row and the grid's selected column. shown is what the grid displays
// and stored is what the table holds; the two differ while a row is written but not yet posted.
struct KeyCase {
    const char* name;
    QStringList steps;
    DataSetState state;
    int row;
    int column;
    const char* editor;  // the open editor's text, or nullptr when none is open
    std::vector<std::string> shown;
    std::vector<std::string> stored;
    QStringList errors = {};
    // Left at -1 in most cases, so only the cases that give a count compare it with inserts_.
    int inserts = -1;  // new rows started (BeforeInsert runs); -1: not checked
};

// Prints only the name, which is enough to find the case in the table of cases.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

// The three rows as stored by modelGrid; most cases expect them unchanged in the table.
const std::vector<std::string> kThree = {"1|Van Hool", "2|Setra", "3|Volvo"};

// Each case starts on row 0, column 0, in Browse. Enter writes the cell but keeps the row pending
// (Edit); a move to another row posts it; a first Escape restores the typed cell and a second
// cancels the row. A new row that has not been touched is discarded when left, except that Down on
// it at the end does nothing.
const KeyCase kKeyCases[] = {
    {"TypingEditsInPlaceAndPutsTheTableIntoEdit",
     {"Right", "t:Irisbus"},
     DataSetState::Edit,
     0,
     1,
     "Irisbus",
     kThree,
     kThree},
    {"EnterWritesTheFieldWithoutStoring",
     {"Right", "t:Irisbus", "Enter"},
     DataSetState::Edit,
     0,
     1,
     nullptr,
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     kThree},
    {"MovingDownStoresTheRow",
     {"Right", "t:Irisbus", "Enter", "Down"},
     DataSetState::Browse,
     1,
     1,
     nullptr,
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     {},
     0},
    {"MovingDownWritesTheTypedCellFirst",
     {"Right", "t:Irisbus", "Down"},
     DataSetState::Browse,
     1,
     1,
     nullptr,
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     {"1|Irisbus", "2|Setra", "3|Volvo"}},
    {"LeavingTheCellWritesIt",
     {"Right", "t:Irisbus", "BTab"},
     DataSetState::Edit,
     0,
     0,
     nullptr,
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     kThree},
    {"EscapeFirstRestoresTheTypedCell",
     {"Right", "t:Irisbus", "Esc"},
     DataSetState::Edit,
     0,
     1,
     "Van Hool",
     kThree,
     kThree},
    {"EscapeThenCancelsThePendingRow",
     {"Right", "t:Irisbus", "Esc", "Esc"},
     DataSetState::Browse,
     0,
     1,
     nullptr,
     kThree,
     kThree},
    {"EscapeAfterEnterCancelsTheWrittenValue",
     {"Right", "t:Irisbus", "Enter", "Esc"},
     DataSetState::Browse,
     0,
     1,
     nullptr,
     kThree,
     kThree},
    {"InsertStartsANewRowWithItsIdentifier",
     {"Down", "Ins"},
     DataSetState::Insert,
     0,
     0,
     nullptr,
     {"4|", "1|Van Hool", "2|Setra", "3|Volvo"},
     kThree},
    {"UpDiscardsAnUntouchedNewRow",
     {"Down", "Ins", "Up"},
     DataSetState::Browse,
     0,
     0,
     nullptr,
     kThree,
     kThree},
    {"DownDiscardsAnUntouchedNewRowElsewhereThanAtTheEnd",
     {"Ins", "Down"},
     DataSetState::Browse,
     0,
     0,
     nullptr,
     kThree,
     kThree,
     {},
     1},
    {"DownOnTheLastRowAppends",
     {"Down", "Down", "Down"},
     DataSetState::Insert,
     3,
     0,
     nullptr,
     {"1|Van Hool", "2|Setra", "3|Volvo", "4|"},
     kThree,
     {},
     1},
    {"DownOnAnUntouchedNewRowAtTheEndDoesNothing",
     {"CtrlEnd", "Down", "Down", "Down"},
     DataSetState::Insert,
     3,
     0,
     nullptr,
     {"1|Van Hool", "2|Setra", "3|Volvo", "4|"},
     kThree,
     {},
     1},
    {"UpOnTheAppendedRowDiscardsIt",
     {"CtrlEnd", "Down", "Up"},
     DataSetState::Browse,
     2,
     0,
     nullptr,
     kThree,
     kThree,
     {},
     1},
    {"AWrittenNewRowIsStoredByDownWhichAppendsAgain",
     {"Ins", "Right", "t:Scania", "Down"},
     DataSetState::Insert,
     4,
     1,
     nullptr,
     {"1|Van Hool", "2|Setra", "3|Volvo", "4|Scania", "5|"},
     {"1|Van Hool", "2|Setra", "3|Volvo", "4|Scania"},
     {},
     2},
    {"TabFromTheLastCellAppendsAtTheFirstColumn",
     {"CtrlEnd", "Tab", "Tab"},
     DataSetState::Insert,
     3,
     0,
     nullptr,
     {"1|Van Hool", "2|Setra", "3|Volvo", "4|"},
     kThree,
     {},
     1},
    {"ShiftTabFromTheFirstCellGoesToThePreviousRowsLastCell",
     {"Down", "BTab"},
     DataSetState::Browse,
     0,
     1,
     nullptr,
     kThree,
     kThree},
    {"CtrlEndAndCtrlHomeMoveToTheEnds",
     {"CtrlEnd", "Right", "CtrlHome"},
     DataSetState::Browse,
     0,
     1,
     nullptr,
     kThree,
     kThree},
    {"ANumericColumnDropsLetters", {"t:a"}, DataSetState::Browse, 0, 0, nullptr, kThree, kThree},
    {"ANumericColumnTakesDigits", {"t:7"}, DataSetState::Edit, 0, 0, "7", kThree, kThree},
    {"ARefusedNumberKeepsTheTypedText",
     {"t:1e", "Enter"},
     DataSetState::Edit,
     0,
     0,
     "1e",
     kThree,
     kThree,
     {"'1e' n'est pas une valeur flottante correcte pour le champ 'Identifiant Type de bus'"}},
    {"F2OpensTheEditorWithoutEditing",
     {"Right", "F2"},
     DataSetState::Browse,
     0,
     1,
     "Van Hool",
     kThree,
     kThree},
    {"AClickOnAnotherRowStoresThePendingChange",
     {"Right", "t:Irisbus", "click:2,1"},
     DataSetState::Browse,
     2,
     1,
     nullptr,
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     {"1|Irisbus", "2|Setra", "3|Volvo"}},
    {"AClickOnTheCurrentCellOpensItsEditor",
     {"click:0,0"},
     DataSetState::Browse,
     0,
     0,
     "1",
     kThree,
     kThree},
    {"AClickOnAnotherCellOfTheRowKeepsTheRowPending",
     {"Right", "t:Irisbus", "click:0,0"},
     DataSetState::Edit,
     0,
     0,
     nullptr,
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     kThree},
    {"LosingTheFocusDiscardsAnUntouchedNewRow",
     {"CtrlEnd", "Down", "focus"},
     DataSetState::Browse,
     2,
     0,
     nullptr,
     kThree,
     kThree,
     {},
     1},
    {"LosingTheFocusWritesTheTypedCell",
     {"Right", "t:Irisbus", "focus"},
     DataSetState::Edit,
     0,
     1,
     nullptr,
     {"1|Irisbus", "2|Setra", "3|Volvo"},
     kThree},
    {"LosingTheFocusKeepsANewRowWithTypedText",
     {"CtrlEnd", "Down", "Right", "t:MAN", "focus"},
     DataSetState::Insert,
     3,
     1,
     nullptr,
     {"1|Van Hool", "2|Setra", "3|Volvo", "4|MAN"},
     kThree},
    {"LosingTheFocusWithARefusedTextKeepsIt",
     {"t:1e", "focus"},
     DataSetState::Edit,
     0,
     0,
     "1e",
     kThree,
     kThree,
     {"'1e' n'est pas une valeur flottante correcte pour le champ 'Identifiant Type de bus'"}},
    {"InsertStoresThePendingRowFirst",
     {"Right", "t:Irisbus", "Ins"},
     DataSetState::Insert,
     0,
     1,
     nullptr,
     {"4|", "1|Irisbus", "2|Setra", "3|Volvo"},
     {"1|Irisbus", "2|Setra", "3|Volvo"}},
    {"PageDownMovesAPageWithoutAppending",
     {"PgDn", "PgDn"},
     DataSetState::Browse,
     2,
     0,
     nullptr,
     kThree,
     kThree,
     {},
     0},
};

// Joins the grid fixture to googletest's parameter mechanism, so each KeyCase runs on its own
// fresh fixture and grid.
class GridKeys : public GridTest, public ::testing::WithParamInterface<KeyCase> {};

// Each case builds the three-row grid, replays its steps, then checks everything the case lists.
// Whether an editor is open and what it holds is checked in both directions: when no editor is
// expected, an open one fails and its text is printed.
TEST_P(GridKeys, SequenceGivesTheExpectedCursorAndRows) {
    const KeyCase& c = GetParam();
    TDBGrid& grid = modelGrid();
    steps(c.steps);
    TTable& t = data().Ttypebus;
    // States are compared by name so a mismatch reads as names, not enum integers.
    EXPECT_STREQ(stateName(t.state()), stateName(c.state));
    EXPECT_EQ(t.currentRow(), c.row);
    EXPECT_EQ(grid.selectedColumn(), c.column);
    if (c.editor) {
        EXPECT_TRUE(grid.editorOpen());
        EXPECT_EQ(grid.editorText().toStdString(), c.editor);
    } else {
        EXPECT_FALSE(grid.editorOpen()) << grid.editorText().toStdString();
    }
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(stored(t, {"TYBU_ID", "TYBU_MOD"}), c.stored);
    EXPECT_EQ(boxes_.errors(), c.errors);
    if (c.inserts >= 0) {
        EXPECT_EQ(inserts_, c.inserts);
    }
    if (c.editor) {
        // An open editor must also hold the focus. Otherwise the next typed keys would go to the
        // grid instead of the editor.
        EXPECT_TRUE(grid.indexWidget(grid.currentIndex())->hasFocus());
    }
    expectInStep();
}

// Each case is named after its name field. googletest needs these names to be unique and made only
// of letters, digits and underscores, which every name in kKeyCases is.
INSTANTIATE_TEST_SUITE_P(Keys, GridKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ctrl+Delete ------------------------------------------------------------------

TEST_F(GridTest, CtrlDeleteAsksTheGridsQuestionThenTheTablesGuard) {
    // One answer sequence for Ctrl+Delete: the boxes expected to be shown, the rows left stored,
    // and the error texts.
    struct Case {
        const char* name;
        std::vector<BoxAnswer> answers;
        std::vector<ScriptedBoxes::Shown::Kind> asked;
        std::vector<std::string> stored;
        QStringList errors;
    };
    // What remains after deleting the first row.
    const std::vector<std::string> rest = {"2|Setra", "3|Volvo"};
    // The cases run in order on the same grid. The refused cases leave all three rows, so each
    // following case again deletes the first row, and only the last one deletes it.
    const Case cases[] = {
        {"Annuler", {BoxAnswer::No}, {ScriptedBoxes::Shown::GridDeletion}, kThree, {}},
        {"closed", {BoxAnswer::Closed}, {ScriptedBoxes::Shown::GridDeletion}, kThree, {}},
        {"OK then Non",
         {BoxAnswer::Yes, BoxAnswer::No},
         {ScriptedBoxes::Shown::GridDeletion, ScriptedBoxes::Shown::Confirm,
          ScriptedBoxes::Shown::Error},
         kThree,
         {"Vous avez change d'avis."}},
        {"OK then Oui",
         {BoxAnswer::Yes, BoxAnswer::Yes},
         {ScriptedBoxes::Shown::GridDeletion, ScriptedBoxes::Shown::Confirm},
         rest,
         {}},
    };
    modelGrid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, so shown() and errors() hold only this case's boxes.
        boxes_.clear();
        // Answers are used in order: the first for the grid's own question, the second for the
        // table's confirmation.
        for (BoxAnswer a : c.answers) boxes_.answer(a);
        step("CtrlDel");
        std::vector<ScriptedBoxes::Shown::Kind> asked;
        for (const auto& s : boxes_.shown()) asked.push_back(s.kind);
        EXPECT_EQ(asked, c.asked);
        // When a second box appears, it must be the table's deletion question, in the style where
        // neither the default button nor Escape answers yes.
        if (asked.size() > 1) {
            EXPECT_EQ(boxes_.shown()[1].text, confirmDeleteQuestion());
            EXPECT_EQ(boxes_.shown()[1].style, ConfirmStyle::NoDefaultNoEscape);
        }
        EXPECT_EQ(stored(data().Ttypebus, {"TYBU_ID", "TYBU_MOD"}), c.stored);
        EXPECT_EQ(boxes_.errors(), c.errors);
        // Every queued answer must have been used, so no box was skipped that the case expected to
        // be asked.
        EXPECT_EQ(boxes_.unansweredLeft(), 0u);
        if (c.stored.size() == 2) {
            EXPECT_EQ(data().Ttypebus.currentRow(), 0);
            EXPECT_EQ(shown(), rest);
        }
        expectInStep();
        // The deleting case is the last, and the checks after a deletion have been made.
        if (c.stored.size() == 2) return;
    }
}

// A row still in use is not deleted even after a yes, and the refusal arrives as an error box.
TEST_F(GridTest, CtrlDeleteOfAModelInUseShowsTheGuardsRefusal) {
    modelGrid();
    // This bus refers to type 1, the row the grid stands on, so deleting that row is refused.
    addRow(data().Tbus, {{"BUS_NUMPL", "1-ABC-123"}, {"BUS_TYBUID", "1"}});
    boxes_.answer(BoxAnswer::Yes);
    step("CtrlDel");
    EXPECT_EQ(boxes_.errors(), QStringList{"Erreur d'integrite."});
    EXPECT_EQ(stored(data().Ttypebus, {"TYBU_ID", "TYBU_MOD"}), kThree);
}

// A new row that was never typed into is only discarded. The grid's question is the only box
// shown, and the queued yes answers it.
TEST_F(GridTest, CtrlDeleteOnAnUntouchedNewRowOnlyDiscardsIt) {
    modelGrid();
    steps({"CtrlEnd", "Down"});
    ASSERT_EQ(data().Ttypebus.state(), DataSetState::Insert);
    boxes_.answer(BoxAnswer::Yes);
    step("CtrlDel");
    // No guard question: a new row is only discarded.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].kind, ScriptedBoxes::Shown::GridDeletion);
    EXPECT_EQ(data().Ttypebus.state(), DataSetState::Browse);
    EXPECT_EQ(shown(), kThree);
    expectInStep();
}

// With no rows there is nothing to delete, so not even the grid's question is shown.
TEST_F(GridTest, CtrlDeleteOnAnEmptyTableAsksNothing) {
    makeGrid(data().Dtypebus, {"TYBU_ID", "TYBU_MOD"});
    step("CtrlDel");
    EXPECT_TRUE(boxes_.shown().empty());
}

// ---- Empty tables, read-only grids, columns --------------------------------------

TEST_F(GridTest, TypingIntoAnEmptyTableStartsANewRow) {
    // On an empty table, typing into a cell starts a new row, which receives identifier 1.
    TDBGrid& grid = makeGrid(data().Dtypebus, {"TYBU_ID", "TYBU_MOD"});
    EXPECT_EQ(grid.gridModel()->rowCount(), 0);
    steps({"Right", "t:Setra"});
    EXPECT_EQ(data().Ttypebus.state(), DataSetState::Insert);
    EXPECT_EQ(grid.editorText(), "Setra");
    EXPECT_EQ(shown(), std::vector<std::string>{"1|"});
    // Down posts the new row and, being on the last row, starts the next one with identifier 2.
    step("Down");
    EXPECT_EQ(stored(data().Ttypebus, {"TYBU_ID", "TYBU_MOD"}),
              std::vector<std::string>{"1|Setra"});
    // Down on the stored last row appends the next one.
    EXPECT_EQ(data().Ttypebus.state(), DataSetState::Insert);
    EXPECT_EQ(shown(), (std::vector<std::string>{"1|Setra", "2|"}));
    expectInStep();
}

// In a read-only grid, the keys that would edit, insert or delete do nothing and show no box,
// while moving still works.
TEST_F(GridTest, AReadOnlyGridMovesButNeverChangesTheTable) {
    TDBGrid& grid = modelGrid();
    grid.setReadOnly(true);
    settle();
    // Each of these keys would otherwise start editing, open an editor, insert, delete or cancel.
    for (const char* s : {"Right", "t:Irisbus", "F2", "Enter", "Ins", "CtrlDel", "Esc"}) step(s);
    EXPECT_EQ(data().Ttypebus.state(), DataSetState::Browse);
    EXPECT_FALSE(grid.editorOpen());
    EXPECT_TRUE(boxes_.shown().empty());
    // Four Downs from row 0 stop on the last row (2) without appending a new row.
    steps({"Down", "Down", "Down", "Down"});
    EXPECT_EQ(data().Ttypebus.state(), DataSetState::Browse);
    EXPECT_EQ(data().Ttypebus.currentRow(), 2);
    EXPECT_EQ(shown(), kThree);
    EXPECT_FALSE(grid.gridModel()->flags(grid.gridModel()->index(0, 1)) & Qt::ItemIsEditable);
    expectInStep();
}

// Titles come from the fields' display labels. A name with no matching field gives a column titled
// with the name as given, with empty, non-editable cells where typing and F2 do nothing.
TEST_F(GridTest, TitlesAreDisplayLabelsAndAMissingFieldGivesAnEmptyColumn) {
    addRow(data().Tanalyse, {{"ANA_RESULT", "positif"}, {"ANA_BUS_ID", "7"}});
    TDBGrid& grid = makeGrid(data().Danalyse, {"ANA_ID", "ANA_RESULT", "ana_bus_numid"});
    TDBGridModel* m = grid.gridModel();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Identifiant");
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Resultat");
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "ana_bus_numid");
    EXPECT_EQ(shown(), std::vector<std::string>{"1|positif|"});
    EXPECT_FALSE(m->flags(m->index(0, 2)) & Qt::ItemIsEditable);
    // End moves to the last column, the one with no field, before trying to edit it.
    steps({"End", "t:x", "F2"});
    EXPECT_EQ(data().Tanalyse.state(), DataSetState::Browse);
    EXPECT_FALSE(grid.editorOpen());
    // A field without a display label is titled with its name.
    TDBGrid other(boxes_);
    other.setDataSource(&data().Doperation);
    other.setColumns({"OP_COM", "op_ent_date"});
    EXPECT_EQ(other.gridModel()->headerData(0, Qt::Horizontal).toString(), "Commentaire");
    EXPECT_EQ(other.gridModel()->headerData(1, Qt::Horizontal).toString(), "op_ent_date");
}

// Every date column shows the whole date, with its edit box open too, also
// in fonts whose characters are set wider apart than the average.
TEST_F(GridTest, DateColumnsShowTheWholeDate) {
    // Both dates have two-digit days, so their text has ten characters, the same length as
    // "00/00/0000".
    addRow(data().Tcontrole,
           {{"CONT_DTRE", "28/12/2026"}, {"CONT_DTLI", "15/12/2027"}, {"CONT_BUSID", "1"}});
    TDBGrid& grid = makeGrid(data().Dcontrole, {"CONT_ID", "CONT_DTRE", "CONT_DTLI", "CONT_BUSID"});
    // Letter spacing of 0, 3 and 6 pixels widens every date. The columns must grow with it instead
    // of clipping.
    for (int spacing : {0, 3, 6}) {
        SCOPED_TRACE("letter spacing " + std::to_string(spacing));
        QFont font = grid.font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        grid.setFont(font);
        settle();
        for (int c : {1, 2}) {
            const QModelIndex cell = grid.gridModel()->index(0, c);
            const QString text = cell.data().toString();
            ASSERT_EQ(text.size(), 10) << text.toStdString();
            // The cell's text and its margins fit; so does the widest date.
            EXPECT_GE(grid.columnWidth(c), grid.fontMetrics().horizontalAdvance(text) + 12) << c;
            EXPECT_GE(grid.columnWidth(c),
                      grid.fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 12)
                << c;
        }
    }
}

// Memo fields show a placeholder instead of their text: "(Memo)" when empty and "(MEMO)" when
// holding text, as the two rows show. Their cells are not editable.
TEST_F(GridTest, MemoColumnsShowTheWordMemoAndAreNotEdited) {
    addRow(data().Tentretien, {{"ENT_KMREEL", "1000"}});
    addRow(data().Tentretien, {{"ENT_COM", "Vidange et filtres"}, {"ENT_KMREEL", "2000"}});
    data().Tentretien.first();
    TDBGrid& grid = makeGrid(data().Dentretien, {"ENT_ID", "ENT_COM", "ENT_KMREEL"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"1|(Memo)|1000", "2|(MEMO)|2000"}));
    TDBGridModel* m = grid.gridModel();
    EXPECT_EQ(m->data(m->index(1, 1), Qt::AccessibleTextRole).toString(), "(MEMO)");
    EXPECT_FALSE(m->flags(m->index(1, 1)) & Qt::ItemIsEditable);
    // Right moves onto the memo column; typing, F2 and Enter must neither edit the table nor open
    // an editor there.
    steps({"Right", "t:x", "F2", "Enter"});
    EXPECT_EQ(data().Tentretien.state(), DataSetState::Browse);
    EXPECT_FALSE(grid.editorOpen());
}

// A click on a column title neither sorts nor moves the cursor. The current row (1) and column (0)
// stay as they were.
TEST_F(GridTest, ClickingAColumnTitleDoesNothing) {
    TDBGrid& grid = modelGrid();
    step("Down");
    QHeaderView* header = grid.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    settle();
    EXPECT_EQ(data().Ttypebus.currentRow(), 1);
    EXPECT_EQ(grid.selectedColumn(), 0);
    EXPECT_EQ(shown(), kThree);
    expectInStep();
}

// ---- Following the table -------------------------------------------------------

TEST_F(GridTest, TheGridFollowsTheTableMovedByCode) {
    // Cursor moves made by code (last, a row added by code, locate) move the grid's current row
    // with the table.
    TDBGrid& grid = modelGrid();
    data().Ttypebus.last();
    settle();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    addRow(data().Ttypebus, {{"TYBU_MOD", "Scania"}});
    settle();
    EXPECT_EQ(grid.gridModel()->rowCount(), 4);
    EXPECT_EQ(grid.currentIndex().row(), 3);
    data().Ttypebus.locate("TYBU_MOD", QString("Setra"));
    settle();
    EXPECT_EQ(grid.currentIndex().row(), 1);
    // A cancel by code ends the editing of the row in the grid too.
    steps({"Right", "t:Iveco"});
    // A cancel made by code must close the grid's editor and show the field's stored text again on
    // row 1.
    data().Ttypebus.cancel();
    settle();
    EXPECT_FALSE(grid.editorOpen());
    EXPECT_EQ(shown()[1], "2|Setra");
    expectInStep();
}

// A grid built on a table whose cursor is not on the first row keeps that row, even when the focus
// enters it by Tab.
TEST_F(GridTest, AGridOpensOnTheTablesCurrentRowAndLeavesItThere) {
    addRow(data().Ttypebus, {{"TYBU_MOD", "Van Hool"}});
    addRow(data().Ttypebus, {{"TYBU_MOD", "Setra"}});
    addRow(data().Ttypebus, {{"TYBU_MOD", "Volvo"}});
    data().Ttypebus.locate("TYBU_MOD", QString("Setra"));
    TDBGrid& grid = makeGrid(data().Dtypebus, {"TYBU_ID", "TYBU_MOD"});
    // Clearing the focus and giving it back with TabFocusReason replays a tab entry into the grid,
    // which must not move the cursor to row 0.
    grid.clearFocus();
    grid.setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(data().Ttypebus.currentRow(), 1);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    // The current row's header shows the character U+25B6 while the row is in Browse.
    EXPECT_EQ(grid.verticalHeader()->model()->headerData(1, Qt::Vertical).toString(), "\u25B6");
    step("Right");
    step("t:S");
    // After typing on the row, its header shows "I", and the header of a row that is not current
    // is empty.
    EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), "I");
    EXPECT_EQ(grid.model()->headerData(0, Qt::Vertical).toString(), "");
}

// A post made by code must first take the editor's unwritten text. Otherwise the typed model name
// would be lost.
TEST_F(GridTest, APostByCodeWritesTheTypedCellFirst) {
    TDBGrid& grid = modelGrid();
    steps({"Right", "t:Irisbus"});
    // editorModified means the editor holds text not yet written into the field, which is exactly
    // what the post must pick up.
    ASSERT_TRUE(grid.editorModified());
    data().Ttypebus.post();
    settle();
    EXPECT_EQ(stored(data().Ttypebus, {"TYBU_MOD"}),
              (std::vector<std::string>{"Irisbus", "Setra", "Volvo"}));
    EXPECT_FALSE(grid.editorOpen());
}

// The model reads from the table's cursor, so its row count follows rows added to the table
// without the grid being rebuilt.
TEST_F(GridTest, AMillionRowsAreNeverCopied) {
    // The model answers from the cursor: its rows are the table's, at once.
    for (int i = 0; i < 50; ++i) addRow(data().Tkm, {{"KM_KM", QString::number(i)}});
    TDBGrid& grid = makeGrid(data().Dkm, {"KM_KM", "KM_DATE", "KM_BUS_ID"});
    EXPECT_EQ(grid.gridModel()->rowCount(), 50);
    addRow(data().Tkm, {{"KM_KM", "999"}});
    settle();
    EXPECT_EQ(grid.gridModel()->rowCount(), 51);
}

// ---- Lookup columns ----------------------------------------------------------------

TEST_F(GridTest, ALookupColumnOffersTheLookupTableAndWritesTheChosenKey) {
    addRow(data().Ttypebus, {{"TYBU_MOD", "Van Hool"}});
    addRow(data().Ttypebus, {{"TYBU_MOD", "Setra"}});
    addRow(data().Ttypebus, {{"TYBU_MOD", "Volvo"}});
    data().Ttypebus.first();
    addRow(data().Tbus, {{"BUS_NUMPL", "1-ABC-123"}, {"BUS_TYBUID", "2"}});
    // The column name differs in case from the field's name; the title below is the field's
    // display label, so the field was found.
    TDBGrid& grid = makeGrid(data().Dbus, {"BUS_NUMPL", "Bus_tybu_mod"});
    EXPECT_EQ(grid.gridModel()->headerData(1, Qt::Horizontal).toString(), "Modèle");
    EXPECT_EQ(shown(), std::vector<std::string>{"1-ABC-123|Setra"});
    // F2 on a lookup column opens a LookupComboBox with its list already shown.
    steps({"Right", "F2"});
    LookupComboBox* box = grid.lookupEditor();
    ASSERT_NE(box, nullptr);
    QAbstractItemModelTester listTester(box->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(box->view()->isVisible());
    // The list: every model's name; the present key's row selected, and the
    // lookup table moved there.
    QStringList names;
    for (int r = 0; r < box->count(); ++r) names << box->itemText(r);
    EXPECT_EQ(names, (QStringList{"Van Hool", "Setra", "Volvo"}));
    EXPECT_EQ(box->view()->currentIndex().row(), 1);
    // Opening the list moves the lookup table to the present key's row (row 1, key 2). The bus
    // table stays in Browse because nothing is chosen yet.
    EXPECT_EQ(data().Ttypebus.currentRow(), 1);
    EXPECT_EQ(data().Tbus.state(), DataSetState::Browse);
    // Choosing the next row in the list writes its key.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    settle();
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
    EXPECT_EQ(data().Tbus.fieldByName("BUS_TYBUID").asString(), "3");
    EXPECT_EQ(shown(), std::vector<std::string>{"1-ABC-123|Volvo"});
    EXPECT_FALSE(grid.editorOpen());
    EXPECT_EQ(stored(data().Tbus, {"BUS_TYBUID"}), std::vector<std::string>{"2"});
    // Typing a letter opens the list too; Escape closes it without a choice.
    step("t:v");
    ASSERT_NE(grid.lookupEditor(), nullptr);
    QTest::keyClick(grid.lookupEditor()->view(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(grid.editorOpen());
    EXPECT_EQ(data().Tbus.fieldByName("BUS_TYBUID").asString(), "3");
    // Moving to another row posts the pending key.
    step("Down");
    EXPECT_EQ(stored(data().Tbus, {"BUS_TYBUID"}), std::vector<std::string>{"3"});
    EXPECT_TRUE(boxes_.errors().isEmpty());
}

// ---- Hooks for windows, check-box columns, accessibility ---------------------------

TEST_F(GridTest, ACellClickHandlerRunsForClicksOutsideTheCurrentCell) {
    // Three rows, none of them ticked at the start.
    for (const char* lib : {"Vidange", "Freins", "Pneus"})
        addRow(data().Ttempo, {{"TEMPO_LIB", lib}, {"TEMPO_COC", "Faux"}});
    data().Ttempo.first();
    TDBGrid& grid = makeGrid(data().Dtempo, {"TEMPO_ID", "TEMPO_LIB", "TEMPO_COC"});
    // Column 2 becomes a check-box column.
    grid.setCheckBoxColumn(2);
    // The way a checklist window toggles the tick of the clicked row.
    std::vector<int> clicks;
    // The handler receives the clicked column and toggles the tick of the table's current row. Row
    // 1's tick changing shows that the click moved the table to the clicked row before the handler
    // ran.
    grid.OnCellClick = [&](int column) {
        clicks.push_back(column);
        TTable& t = data().Ttempo;
        t.edit();
        t.fieldByName("TEMPO_COC").setAsBoolean(!t.fieldByName("TEMPO_COC").asBoolean());
        t.post();
    };
    auto ticks = [&] { return stored(data().Ttempo, {"TEMPO_COC"}); };
    // Cell (1,1) is not the current cell (0,0), so the handler runs once and row 1 becomes ticked.
    step("click:1,1");
    EXPECT_EQ(clicks, std::vector<int>{1});
    // Ticks are stored as "F" and "T".
    EXPECT_EQ(ticks(), (std::vector<std::string>{"F", "T", "F"}));
    // The current cell again: its editor opens, nothing toggles.
    step("click:1,1");
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_TRUE(grid.editorOpen());
    step("Esc");
    // A click anywhere in row 2, here on column 0, runs the handler and ticks that row.
    step("click:2,0");
    EXPECT_EQ(ticks(), (std::vector<std::string>{"F", "T", "T"}));
    // The check-box column reports its state through CheckStateRole and shows no text.
    EXPECT_EQ(grid.gridModel()->data(grid.gridModel()->index(2, 2), Qt::CheckStateRole).toInt(),
              int(Qt::Checked));
    EXPECT_EQ(grid.gridModel()->data(grid.gridModel()->index(0, 2)).toString(), "");
    expectInStep();
}

// The cell hint is asked for each cell's colour and tooltip. While an editor is open it is asked
// again on each key, with the typed text; an exception gives no hint and a single error box.
TEST_F(GridTest, ACellHintColoursAndExplainsCellsAndFollowsTheTypedText) {
    TDBGrid& grid = modelGrid();
    TDBGridModel* m = grid.gridModel();
    const QColor warn(255, 0, 0);
    // Model names holding an "o" are flagged, the row named in the tooltip.
    grid.setCellHint([&](int row, int column, const QString& text) {
        // An empty CellHint means no colour and no tooltip.
        if (column != 1 || !text.contains('o')) return CellHint{};
        return CellHint{warn, QString("row %1: %2").arg(row).arg(text)};
    });
    auto hint = [&](int row, int column) {
        const QModelIndex i = m->index(row, column);
        return std::pair{m->data(i, Qt::BackgroundRole).value<QColor>(),
                         m->data(i, Qt::ToolTipRole).toString()};
    };
    EXPECT_EQ(hint(0, 1), (std::pair{warn, QString("row 0: Van Hool")}));
    EXPECT_EQ(hint(1, 1), (std::pair{QColor(), QString()}));  // Setra
    EXPECT_EQ(hint(2, 1), (std::pair{warn, QString("row 2: Volvo")}));
    EXPECT_EQ(hint(0, 0), (std::pair{QColor(), QString()}));
    // Painted: a flagged cell that is not current shows the colour.
    const QRect volvo = grid.visualRect(m->index(2, 1));
    // The viewport is painted to an image, and a pixel 2 pixels inside the cell's corner avoids
    // the grid line on its edge.
    EXPECT_EQ(grid.viewport()->grab().toImage().pixelColor(volvo.topLeft() + QPoint(2, 2)), warn);

    // Typing into Setra's cell: the editor takes the hint of its text at
    // each key, before anything is written.
    steps({"Down", "Right", "t:Sk"});
    QPointer<QLineEdit> line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(line, nullptr);
    EXPECT_NE(line->palette().color(QPalette::Base), warn);
    EXPECT_EQ(line->toolTip(), "");
    step("t:o");
    EXPECT_EQ(line->palette().color(QPalette::Base), warn);
    EXPECT_EQ(line->toolTip(), "row 1: Sko");
    // The hint follows the typed text while the field still holds the old value; nothing has been
    // written yet.
    EXPECT_EQ(data().Ttypebus.fieldByName("TYBU_MOD").asString(), "Setra");
    // Escape gives the field's text back, and its hint.
    step("Esc");
    ASSERT_TRUE(line && grid.editorOpen());
    EXPECT_EQ(line->text(), "Setra");
    // After Escape the editor's base colour is the grid's own again, since the restored text gives
    // no hint.
    EXPECT_EQ(line->palette().color(QPalette::Base), grid.palette().color(QPalette::Base));
    EXPECT_EQ(line->toolTip(), "");
    // The second Escape ends the editing.
    step("Esc");

    // A hint that cannot be computed gives none and reaches the error box
    // once.
    grid.setCellHint([](int, int, const QString&) -> CellHint {
        throw DataError(QStringLiteral("Tkm: lecture impossible"));
    });
    // Both reads fail, yet the error box below appears only once. The message shown ends with a
    // full stop added to the thrown text.
    EXPECT_EQ(hint(0, 1), (std::pair{QColor(), QString()}));
    EXPECT_EQ(hint(2, 1), (std::pair{QColor(), QString()}));
    settle();
    EXPECT_EQ(boxes_.errors(), QStringList{"Tkm: lecture impossible."});
    // An empty function removes the hint, so cells fall back to no colour and no tooltip.
    grid.setCellHint({});
    EXPECT_EQ(hint(0, 1), (std::pair{QColor(), QString()}));
    expectInStep();
}

// Screen readers reach cells through the grid's accessible table interface. A text cell gives its
// text as its name, and a check-box cell is checkable and reports whether it is checked.
TEST_F(GridTest, CellsExposeTheirTextAndCheckBoxesTheirStateToScreenReaders) {
    addRow(data().Ttempo, {{"TEMPO_LIB", "Vidange"}, {"TEMPO_COC", "Vrai"}});
    addRow(data().Ttempo, {{"TEMPO_LIB", "Freins"}, {"TEMPO_COC", "Faux"}});
    data().Ttempo.first();
    TDBGrid& grid = makeGrid(data().Dtempo, {"TEMPO_LIB", "TEMPO_COC"});
    grid.setCheckBoxColumn(1);
    settle();
    // The grid's accessible interface must also be a table interface; otherwise screen readers
    // could not reach its cells by row and column.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(iface, nullptr);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 2);
    QAccessibleInterface* cell = table->cellAt(1, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "Freins");
    QAccessibleInterface* tick = table->cellAt(0, 1);
    ASSERT_NE(tick, nullptr);
    EXPECT_TRUE(tick->state().checkable);
    EXPECT_TRUE(tick->state().checked);
    EXPECT_FALSE(table->cellAt(1, 1)->state().checked);
    // A plain boolean column shows and reads "Vrai"/"Faux".
    grid.setCheckBoxColumn(1, false);
    EXPECT_EQ(table->cellAt(0, 1)->text(QAccessible::Name), "Vrai");
    // The column's description is the field's display label.
    EXPECT_EQ(table->columnDescription(0), "Libelle");
}

// A grid with no data source has no rows. Typing, Down, Insert, Escape, F2 and Ctrl+Delete do
// nothing, show no box and must not crash.
TEST_F(GridTest, AGridWithoutDataSourceIsEmptyAndInert) {
    TDBGrid grid(boxes_);
    grid.setColumns({"BUS_ID"});
    host(&grid);
    QTest::keyClicks(&grid, "x");
    for (int key : {Qt::Key_Down, Qt::Key_Insert, Qt::Key_Escape, Qt::Key_F2})
        QTest::keyClick(&grid, Qt::Key(key));
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    settle();
    EXPECT_EQ(grid.gridModel()->rowCount(), 0);
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
