// The data edit, data memo, data check box and lookup combo box over a small
// real data set: what they show, when the table goes into Edit, when typed
// text reaches the field, refusals, and what screen readers read.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>

#include "ControlsFixture.h"
#include "controls/TDBCheckBox.h"
#include "controls/TDBEdit.h"
#include "controls/TDBGrid.h"
#include "controls/TDBMemo.h"
#include "ui/Guard.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Every table of the data set is opened before each test, so the controls start over active, empty
// tables in Browse; each control is made on the heap and given to host(), whose layout places it
// in the window.
class DataControlsTest : public ControlsFixture {
  protected:
    DataControlsTest() {
        // Opening each table here means a test that needs a closed table has to close it itself,
        // as the first edit test does.
        for (TTable* t : data().tables()) t->open();
    }

    // Two buses, the first current.
    void twoBuses() {
        // Dates are typed in the pinned French (Belgium) form day/month/year, while the table
        // files hold them as year-month-day, as the stored() checks read "2020-02-03".
        addRow(data().Tbus, {{"BUS_NUMPL", "1-ABC-123"}, {"BUS_DTMES", "3/02/2020"}});
        addRow(data().Tbus, {{"BUS_NUMPL", "1-XYZ-987"}, {"BUS_DTMES", "15/06/2021"}});
        // addRow leaves the row it posted current, so first() is needed for "1-ABC-123" to be the
        // row the controls show.
        data().Tbus.first();
    }

    TDBEdit* makeEdit(TDataSource& source, const QString& field) {
        auto* edit = new TDBEdit(boxes_);
        edit->setDataSource(&source);
        edit->setDataField(field);
        // host() gives the edit the focus in an active window, so typed keys and a later focus
        // move to other() reach it as from a keyboard.
        host(edit);
        return edit;
    }

    static void type(const QString& text) {
        // One character at a time through typeChar, so letters outside ASCII such as "é" arrive as
        // key events carrying their text.
        for (QChar c : text) typeChar(c);
    }
};

// ---- Data edit ---------------------------------------------------------------------

TEST_F(DataControlsTest, AnEditShowsTheCurrentRecordAndFollowsIt) {
    twoBuses();
    TDBEdit* edit = makeEdit(data().Dbus, "BUS_NUMPL");
    EXPECT_EQ(edit->text(), "1-ABC-123");
    EXPECT_EQ(edit->accessibleName(), "Numéro de Plaque");
    data().Tbus.next();
    EXPECT_EQ(edit->text(), "1-XYZ-987");
    // Once the table is closed the edit is empty and read-only, and the "Z" typed next is dropped.
    data().Tbus.close();
    EXPECT_EQ(edit->text(), "");
    EXPECT_TRUE(edit->isReadOnly());
    type("Z");
    EXPECT_EQ(edit->text(), "");
}

TEST_F(DataControlsTest, TypingPutsTheTableIntoEditAndLeavingWritesTheField) {
    twoBuses();
    TDBEdit* edit = makeEdit(data().Dbus, "BUS_NUMPL");
    edit->selectAll();
    type("2-DEF-456");
    // The first typed key puts Tbus into Edit, but the field keeps its old value until the edit is
    // left.
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
    EXPECT_TRUE(edit->modified());
    EXPECT_EQ(data().Tbus.fieldByName("BUS_NUMPL").asString(), "1-ABC-123");
    // Leaving the edit writes the typed text into the field; settle() lets deferred work run
    // first.
    other()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(data().Tbus.fieldByName("BUS_NUMPL").asString(), "2-DEF-456");
    EXPECT_FALSE(edit->modified());
    // stored() reads the table file, so it still shows the old plate until post() writes the
    // record.
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}),
              (std::vector<std::string>{"1-ABC-123", "1-XYZ-987"}));
    data().Tbus.post();
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}),
              (std::vector<std::string>{"2-DEF-456", "1-XYZ-987"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(DataControlsTest, APostOrAMoveWritesTheTypedTextFirst) {
    twoBuses();
    TDBEdit* edit = makeEdit(data().Dbus, "BUS_NUMPL");
    edit->selectAll();
    type("2-DEF-456");
    // post() takes the pending typed text itself, with no focus move before it.
    data().Tbus.post();
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}),
              (std::vector<std::string>{"2-DEF-456", "1-XYZ-987"}));
    edit->setFocus();
    edit->selectAll();
    type("3-GHI-789");
    // Moving to the next row writes and stores the typed text of the row being left, then the edit
    // shows row 1.
    data().Tbus.next();
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}),
              (std::vector<std::string>{"3-GHI-789", "1-XYZ-987"}));
    EXPECT_EQ(edit->text(), "1-XYZ-987");
    // A cancel drops the typed text.
    edit->selectAll();
    type("4-JKL-000");
    // cancel() drops both the typed text and the unposted record, leaving the edit unmodified.
    data().Tbus.cancel();
    EXPECT_EQ(edit->text(), "1-XYZ-987");
    EXPECT_FALSE(edit->modified());
    data().Tbus.first();
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}),
              (std::vector<std::string>{"3-GHI-789", "1-XYZ-987"}));
}

TEST_F(DataControlsTest, ARefusedTextReachesTheErrorBoxOnceAndStays) {
    twoBuses();
    TDBEdit* edit = makeEdit(data().Dbus, "BUS_DTMES");
    EXPECT_EQ(edit->text(), "3/02/2020");
    edit->selectAll();
    // February has no 31st, so the date field refuses this text when the edit is left.
    type("31/02/2026");
    other()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(boxes_.errors(), QStringList{"'31/02/2026' n'est pas une date correcte."});
    EXPECT_EQ(edit->text(), "31/02/2026");
    EXPECT_TRUE(edit->modified());
    // After the refusal the text, the modified flag and the focus all stay in the edit, so the
    // user can correct it.
    EXPECT_TRUE(edit->hasFocus());
    // A post refuses it too; the stored record is untouched.
    EXPECT_THROW(data().Tbus.post(), DataError);
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
    EXPECT_EQ(stored(data().Tbus, {"BUS_DTMES"}),
              (std::vector<std::string>{"2020-02-03", "2021-06-15"}));
    // Leaving for a button whose handler posts: one box, not two.
    boxes_.clear();
    other()->setFocus(Qt::TabFocusReason);
    // The focus move and the post under guard() come together here; the count checks that they
    // give one error box between them.
    guard(boxes_, [&] { data().Tbus.post(); });
    settle();
    EXPECT_EQ(boxes_.errors().size(), 1);
    // A readable date is then written and stored.
    edit->setFocus();
    edit->selectAll();
    // A valid date replaces the refused text, and this post stores it as 2026-02-28.
    type("28/02/2026");
    data().Tbus.post();
    EXPECT_EQ(stored(data().Tbus, {"BUS_DTMES"}),
              (std::vector<std::string>{"2026-02-28", "2021-06-15"}));
}

TEST_F(DataControlsTest, EscapeGivesTheTypedTextUpAndNumbersRefuseLetters) {
    twoBuses();
    // BUS_ID is a number field; the two buses hold 1 and 2, as the stored check at the end shows.
    TDBEdit* edit = makeEdit(data().Dbus, "BUS_ID");
    EXPECT_EQ(edit->text(), "1");
    QTest::keyClick(edit, Qt::Key_End);
    // A letter is refused before it reaches the text, so the table stays in Browse; the digit that
    // follows puts it into Edit.
    type("x");
    EXPECT_EQ(edit->text(), "1");
    EXPECT_EQ(data().Tbus.state(), DataSetState::Browse);
    type("5");
    EXPECT_EQ(edit->text(), "15");
    EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
    // Escape gives up the typed "5" and the edit shows the field's value again.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "1");
    EXPECT_FALSE(edit->modified());
    other()->setFocus(Qt::TabFocusReason);
    data().Tbus.post();
    EXPECT_EQ(stored(data().Tbus, {"BUS_ID"}), (std::vector<std::string>{"1", "2"}));
}

TEST_F(DataControlsTest, TypingIntoAnEmptyTableStartsANewRecord) {
    // Ttypebus has no rows; the edit's limit of 50 comes from the field.
    TDBEdit* edit = makeEdit(data().Dtypebus, "TYBU_MOD");
    EXPECT_EQ(edit->maxLength(), 50);
    type("Setra");
    // Typing into an empty table appends a record, and TYBU_ID is already "1" before the post.
    EXPECT_EQ(data().Ttypebus.state(), DataSetState::Insert);
    EXPECT_EQ(data().Ttypebus.fieldByName("TYBU_ID").asString(), "1");
    EXPECT_EQ(edit->text(), "Setra");
    data().Ttypebus.post();
    EXPECT_EQ(stored(data().Ttypebus, {"TYBU_ID", "TYBU_MOD"}),
              std::vector<std::string>{"1|Setra"});
}

TEST_F(DataControlsTest, TwoControlsOnOneFieldShowEachOthersWrites) {
    twoBuses();
    auto* first = new TDBEdit(boxes_);
    first->setDataSource(&data().Dbus);
    first->setDataField("BUS_NUMPL");
    TDBGrid grid(boxes_);
    grid.setDataSource(&data().Dbus);
    grid.setColumns({"BUS_NUMPL"});
    host(first);
    first->selectAll();
    type("9-NEW-000");
    other()->setFocus(Qt::TabFocusReason);
    settle();
    // The grid over the same source shows the written plate in row 0 once the edit has been left.
    EXPECT_EQ(grid.gridModel()->data(grid.gridModel()->index(0, 0)).toString(), "9-NEW-000");
}

// ---- Data memo ---------------------------------------------------------------------

TEST_F(DataControlsTest, AMemoEditsLinesAndAPostStoresThem) {
    // Only the number is given, so the memo field HEA_REM starts empty.
    addRow(data().Theader, {{"HEA_NUM", "12"}});
    auto* memo = new TDBMemo(boxes_);
    memo->setDataSource(&data().Dheader);
    memo->setDataField("HEA_REM");
    host(memo);
    EXPECT_EQ(memo->accessibleName(), "Remarques");
    EXPECT_EQ(memo->text(), "");
    type("Livrer");
    // Return in a memo breaks the line rather than leaving the control; the file stores it as
    // "\n".
    QTest::keyClick(memo, Qt::Key_Return);
    type("au dépôt");
    EXPECT_EQ(data().Theader.state(), DataSetState::Edit);
    data().Theader.post();
    EXPECT_EQ(stored(data().Theader, {"HEA_REM"}), std::vector<std::string>{"Livrer\nau dépôt"});
    EXPECT_EQ(memo->text(), "Livrer\nau dépôt");
    // A grid shows the memo as "(MEMO)".
    TDBGrid grid(boxes_);
    grid.setDataSource(&data().Dheader);
    grid.setColumns({"HEA_NUM", "HEA_REM"});
    // Column 1 is the memo field, which the grid shows as "(MEMO)" rather than its text.
    EXPECT_EQ(grid.gridModel()->data(grid.gridModel()->index(0, 1)).toString(), "(MEMO)");
    // Escape gives typed lines up.
    type("!");
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(memo->text(), "Livrer\nau dépôt");
    EXPECT_FALSE(memo->modified());
}

// ---- Data check box -----------------------------------------------------------------

TEST_F(DataControlsTest, ACheckBoxWritesItsStateAtOnce) {
    // "Faux" is the French false text; this boolean field stores it as "F".
    addRow(data().Theader, {{"HEA_NUM", "12"}, {"HEA_LIV", "Faux"}});
    auto* box = new TDBCheckBox(boxes_, "Livre");
    box->setObjectName("DBCheckBox1");
    box->setDataSource(&data().Dheader);
    box->setDataField("HEA_LIV");
    host(box);
    EXPECT_FALSE(box->isChecked());
    // A point near the left edge at mid-height, so the click lands inside the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(data().Theader.state(), DataSetState::Edit);
    EXPECT_TRUE(data().Theader.fieldByName("HEA_LIV").asBoolean());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "Livre");
    EXPECT_TRUE(iface->state().checked);
    // Space toggles back while the table is still in Edit, so the post stores "F".
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
    data().Theader.post();
    EXPECT_EQ(stored(data().Theader, {"HEA_LIV"}), std::vector<std::string>{"F"});
    // On a closed table the box does not change.
    data().Theader.close();
    // On a closed table the click neither changes the box nor shows any message box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(DataControlsTest, ACheckBoxOnAnEmptyTableStartsANewRecord) {
    auto* box = new TDBCheckBox(boxes_, "Livre");
    box->setDataSource(&data().Dheader);
    box->setDataField("HEA_LIV");
    host(box);
    // A click on the box of an empty table appends a record; stored() joins the fields with "|",
    // giving "1|T" once the record is posted.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_EQ(data().Theader.state(), DataSetState::Insert);
    EXPECT_TRUE(box->isChecked());
    data().Theader.post();
    EXPECT_EQ(stored(data().Theader, {"HEA_ID", "HEA_LIV"}), std::vector<std::string>{"1|T"});
}

}  // namespace
