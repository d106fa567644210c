// The model list and the operation-type list, driven from the main menu:
// rows added in their grids, "&Ok", and every way of deleting, over small
// data sets.
#include "ModelWindowsFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Runs the model list and the operation-type list through one List record each, so the same test
// body drives both windows once per store. Every test goes through inList, which registers the
// window body with inModal and then opens the window from the main menu. The body runs while the
// window is open and ends by clicking the window's ok button. The values it captures are compared
// after the window has closed. Table-driven tests call restart() at the start of each case, before
// seeding data and queuing box answers.
class ModelListsTest : public OnBothStores<ModelWindowsFixture> {
  protected:
    // One of the two lists, as a test drives it.
    struct List {
        // Main-menu command passed to menu() to open this list.
        const char* menu;
        TForm* window;
        TDBGrid* grid;
        QPushButton* ok;
        QPushButton* remove;
        // Delete action of the grid's popup menu, triggered directly rather than through a right
        // click.
        QAction* popup;
        TTable* table;
        // Key column of table, read back with stored() to list the identifiers left after a
        // deletion.
        const char* idField;
    };
    List modelList() {
        TFlistetypebus* w = models();
        // Fields in List order: menu command, window, grid, ok, delete button, popup action,
        // table, key column.
        return {"ypedebus2",      w,        w->DBGrid1, w->btok, w->btsupprimer, w->Supprimer1,
                &data().Ttypebus, "TYBU_ID"};
    }
    List typeList() {
        TFlistetypeoperation* w = types();
        return {"ypeoperation1", w,        w->DBGrid1, w->btnok, w->btnsupprimer, w->Supprimer1,
                &data().Ttypeop, "TYOP_ID"};
    }
    // Opens the list from the main menu, runs `body` in it, then "&Ok".
    void inList(const List& list, const std::function<void()>& body) {
        // The hook is registered before menu() opens the window; the body and the closing ok both
        // run inside that modal run.
        inModal(list.window, [&](TForm&) {
            body();
            click(list.ok);
        });
        menu(list.menu);
    }
};

// Each test below runs once for every store in kBothStores, named by storeName.
INSTANTIATE_TEST_SUITE_P(BothStores, ModelListsTest, kBothStores, storeName);

TEST_P(ModelListsTest, ListsShowTheirColumnsAndOpenWhereDesigned) {
    // Seeds models 1–2 and types 1–3, so the expected rows below are exact.
    catalogue();
    for (const List& list : {modelList(), typeList()}) {
        SCOPED_TRACE(list.menu);
        QStringList captions;
        Rows rows;
        QPoint where;
        inList(list, [&] {
            captions = titles(list.grid);
            rows = shown(list.grid);
            where = list.window->pos();
        });
        EXPECT_EQ(where, list.window->design().position);
        // The two lists are told apart by their table: models show two columns, types three.
        if (list.table == &data().Ttypebus) {
            EXPECT_EQ(captions, (QStringList{"Identifiant Type de bus", "Modele Type de bus"}));
            EXPECT_EQ(rows, (Rows{"1|Van Hool", "2|Setra"}));
        } else {
            EXPECT_EQ(captions, (QStringList{"Identifiant Type d'operation",
                                             "Libelle type d'operation", "Kilometre"}));
            EXPECT_EQ(rows, (Rows{"1|Vidange|15000", "2|Freins|30000", "3|Pneus|60000"}));
        }
    }
    // Opening and closing a list raises no box.
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ModelListsTest, RowsAddedInTheGridShowTheirIdentifierAtOnceAndOkStoresThem) {
    struct Case {
        bool typeList;
        QStringList first, second;  // typed into the first row, then the second
        // afterInsert is the grid right after Ins, and afterDown is the grid right after Down
        // stored the first row; the new row's identifier is already shown in both.
        Rows afterInsert, afterDown;
        // Columns read back from the table, joined with '|' in this order to match expected.
        std::vector<std::string> storedFields;
        Rows expected;
    };
    // Type case: Ins shows "1||", Right and Tab reach Kilometre, and Down keeps that column for
    // row 2, which is why the second row starts with Left before Freins is typed.
    const Case cases[] = {
        {false,
         {"Right", "t:Van Hool"},
         {"t:Setra"},
         {"1|"},
         {"1|Van Hool", "2|"},
         {"TYBU_ID", "TYBU_MOD"},
         {"1|Van Hool", "2|Setra"}},
        {true,
         {"Right", "t:Vidange", "Tab", "t:15000"},
         {"Left", "t:Freins", "Tab", "t:30000"},
         {"1||"},
         {"1|Vidange|15000", "2||"},
         {"TYOP_ID", "TYOP_LIB", "TYOP_KIL"},
         {"1|Vidange|15000", "2|Freins|30000"}},
    };
    for (const Case& c : cases) {
        // No catalogue follows, so the table starts empty and the first inserted row gets
        // identifier 1.
        restart();
        const List list = c.typeList ? typeList() : modelList();
        SCOPED_TRACE(list.menu);
        Rows afterInsert, afterDown, storedBeforeOk;
        inList(list, [&] {
            list.grid->setFocus();
            steps(list.grid, {"Ins"});
            afterInsert = shown(list.grid);
            steps(list.grid, c.first);
            steps(list.grid, {"Down"});  // stores the first row, starts the second
            afterDown = shown(list.grid);
            steps(list.grid, c.second);
            // Read before ok: only the first row is stored yet, so Down stored row 1 while row 2
            // waits for ok.
            storedBeforeOk = stored(*list.table, c.storedFields);
        });
        EXPECT_EQ(afterInsert, c.afterInsert);
        EXPECT_EQ(afterDown, c.afterDown);
        EXPECT_EQ(storedBeforeOk, Rows{c.expected.front()});
        EXPECT_EQ(stored(*list.table, c.storedFields), c.expected);
        // After ok the table is back in Browse, with no insert left pending.
        EXPECT_EQ(list.table->state(), DataSetState::Browse);
        EXPECT_TRUE(boxes_.shown().empty());
    }
}

TEST_P(ModelListsTest, DeletionsPassTheGuardsAndEveryRefusalShowsOneMessage) {
    // The three ways to delete: the window's button, the popup action, Ctrl+Delete in the grid.
    enum Via { Button, Popup, CtrlDel };
    struct Case {
        const char* name;
        bool typeList;
        std::function<void()> setup;
        Via via;
        // Answers queued in order for the boxes the deletion raises; unansweredLeft must be zero
        // afterwards, so each case lists exactly the boxes it expects.
        std::vector<BoxAnswer> answers;
        Rows idsLeft;
        // messages are the guard's message boxes, errors the error box; kLinked is also the
        // message when the question is answered No or closed.
        QStringList messages, errors;
    };
    // Runs the case's extra setup after catalogue(); an empty function adds nothing, while a case
    // with no setup at all deletes from an empty table.
    auto withCatalogue = [this](std::function<void()> more) {
        return [this, more] {
            catalogue();
            if (more) more();
        };
    };
    // Bus of model 1, the current row after catalogue(), so deleting model 1 is refused.
    auto busOfModel1 = [this] {
        addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"}, {"BUS_TYBUID", 1}});
    };
    // Through the button or the popup, a linked row gets kLinked with no question, and a free row
    // is asked about, with only Yes deleting it. Ctrl+Delete first asks the grid's question. A
    // linked row then shows "Erreur d'integrite." in the error box, and a second No on a free type
    // shows "Vous avez change d'avis.".
    const Case cases[] = {
        // Models.
        {"model of a bus",
         false,
         withCatalogue(busOfModel1),
         Button,
         {},
         {"1", "2"},
         {kLinked},
         {}},
        {"model with a type",
         false,
         withCatalogue([this] { link(1, 3); }),
         Popup,
         {},
         {"1", "2"},
         {kLinked},
         {}},
        {"free model, No",
         false,
         withCatalogue({}),
         Button,
         {BoxAnswer::No},
         {"1", "2"},
         {kLinked},
         {}},
        {"free model, box closed",
         false,
         withCatalogue({}),
         Popup,
         {BoxAnswer::Closed},
         {"1", "2"},
         {kLinked},
         {}},
        {"free model, Yes", false, withCatalogue({}), Button, {BoxAnswer::Yes}, {"2"}, {}, {}},
        {"no model", false, {}, Button, {}, {}, {kLinked}, {}},
        {"Ctrl+Delete, model of a bus",
         false,
         withCatalogue(busOfModel1),
         CtrlDel,
         {BoxAnswer::Yes},
         {"1", "2"},
         {},
         {"Erreur d'integrite."}},
        // Operation types.
        {"type of a model",
         true,
         withCatalogue([this] { link(2, 1); }),
         Button,
         {},
         {"1", "2", "3"},
         {kLinked},
         {}},
        {"type of an operation",
         true,
         withCatalogue([this] {
             addRow(data().Tentretien, {});  // the visit the operation belongs to
             // Operation of visit 1 with type 1, so type 1 is referenced.
             addRow(data().Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 1}});
         }),
         Popup,
         {},
         {"1", "2", "3"},
         {kLinked},
         {}},
        {"free type, No",
         true,
         withCatalogue({}),
         Button,
         {BoxAnswer::No},
         {"1", "2", "3"},
         {kLinked},
         {}},
        {"free type, Yes", true, withCatalogue({}), Popup, {BoxAnswer::Yes}, {"2", "3"}, {}, {}},
        {"no type", true, {}, Popup, {}, {}, {kLinked}, {}},
        {"Ctrl+Delete, free type, No",
         true,
         withCatalogue({}),
         CtrlDel,
         {BoxAnswer::Yes, BoxAnswer::No},
         {"1", "2", "3"},
         {},
         {"Vous avez change d'avis."}},
        {"Ctrl+Delete, type of a model",
         true,
         withCatalogue([this] { link(1, 1); }),
         CtrlDel,
         {BoxAnswer::Yes},
         {"1", "2", "3"},
         {},
         {"Erreur d'integrite."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.setup) c.setup();
        const List list = c.typeList ? typeList() : modelList();
        // Answers are queued before the window opens, because the boxes appear during the modal
        // run.
        for (BoxAnswer a : c.answers) boxes_.answer(a);
        inList(list, [&] {
            list.grid->setFocus();
            settle();
            if (c.via == Button) click(list.remove);
            if (c.via == Popup) list.popup->trigger();
            if (c.via == CtrlDel) steps(list.grid, {"CtrlDel"});
            settle();
        });
        // Only the key column is read, so idsLeft lists the identifiers that survive.
        EXPECT_EQ(stored(*list.table, {list.idField}), c.idsLeft);
        EXPECT_EQ(boxes_.messages(), c.messages);
        EXPECT_EQ(boxes_.errors(), c.errors);
        EXPECT_EQ(boxes_.unansweredLeft(), 0u);
    }
}

TEST_P(ModelListsTest, SupprimerOnANewRowOnlyDropsIt) {
    // The grid keeps the focus when "&Supprimer" is clicked: the row deleted
    // is the new one the user sees, without any guard or question.
    catalogue();
    Rows afterDelete;
    inList(modelList(), [&] {
        // "click:1,1" selects Setra's model cell, the last row; Down there appends the empty row
        // 3.
        steps(models()->DBGrid1, {"click:1,1", "Down"});
        EXPECT_EQ(shown(models()->DBGrid1), (Rows{"1|Van Hool", "2|Setra", "3|"}));
        click(models()->btsupprimer);
        afterDelete = shown(models()->DBGrid1);
    });
    EXPECT_EQ(afterDelete, (Rows{"1|Van Hool", "2|Setra"}));
    // The new row was never stored, so the table keeps models 1 and 2.
    EXPECT_EQ(stored(data().Ttypebus, {"TYBU_ID"}), (Rows{"1", "2"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
