// The postal-code list and the owner list, edited in their grids: keys,
// buttons, the postal-code list of the owner's locality column, box answers.
#include "ArticlesSuppliersFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Tests the postal-code list and the owner list once per store, each opened from the main menu and
// edited through its grid. Each test registers its window body with inModal before menu() opens
// the window. The body drives keys and buttons and ends with the window's ok. storedCodes and
// storedOwners read the tables back as '|'-joined rows for comparison after the window closes.
// twoOwners adds two owners on top of references(), whose postal codes 1000 Bruxelles and 4000
// Liège the expected rows rely on.
class PostalCodeOwnerTest : public OnBothStores<ArticlesSuppliersFixture> {
  protected:
    Rows storedCodes() { return stored(data().Tcpville, {"CP_ID", "CP_NUM", "CP_LOC"}); }
    Rows storedOwners() {
        return stored(data().Tproprietaire,
                      {"PRO_ID", "PRO_NOM", "PRO_RUE", "PRO_NUM", "PRO_CP_ID"});
    }
    // Owners 1 "TEC" (in Bruxelles) and 2 "De Lijn".
    void twoOwners() {
        // Owner 1 points at postal code 1, which the owner grid shows as "1000 Bruxelles".
        addRow(data().Tproprietaire, {{"PRO_NOM", "TEC"}, {"PRO_CP_ID", 1}});
        addRow(data().Tproprietaire, {{"PRO_NOM", "De Lijn"}});
        // Makes owner 1 current before any window opens.
        data().Tproprietaire.first();
    }
};

INSTANTIATE_TEST_SUITE_P(BothStores, PostalCodeOwnerTest, kBothStores, storeName);

TEST_P(PostalCodeOwnerTest, PostalCodesAreAddedInTheGridAtMostFourCharacters) {
    references();
    Rows before, after;
    inModal(postalCodes(), [&](TForm& f) {
        EXPECT_EQ(f.windowTitle(), "Fcp");
        EXPECT_EQ(titles(postalCodes()->DBGrid1), (QStringList{"Code Postal", "Localite"}));
        // "click:1,0" picks Liège's code cell, and Down appends row 3, where 50001 is kept as
        // 5000. Down stores Namur and starts row 4 in the locality column, so Left returns to the
        // code column before 6000 is typed.
        steps(postalCodes()->DBGrid1,
              {"click:1,0", "Down", "t:50001", "Tab", "t:Namur", "Down", "Left", "t:6000", "Tab"});
        // Read before Charleroi is typed: row 3 was stored by Down, while row 4 is not yet stored.
        before = storedCodes();
        steps(postalCodes()->DBGrid1, {"t:Charleroi"});
        click(postalCodes()->btok);
    });
    menu("Cpville1");
    EXPECT_EQ(before, (Rows{"1|1000|Bruxelles", "2|4000|Liège", "3|5000|Namur"}));
    // Row 4 is stored by ok, with identifier 4.
    EXPECT_EQ(storedCodes().back(), "4|6000|Charleroi");
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(PostalCodeOwnerTest, AnnulerDiscardsTheTypedValuesAndKeepsTheWindowOpen) {
    // In both lists: a stored row edited, and a new row typed into.
    references();
    twoOwners();
    struct Window {
        const char* command;
        TForm* form;
        TDBGrid* grid;
        QPushButton* annuler;
        QPushButton* ok;
        // Keys that make the change Annuler must undo.
        QStringList keys;
    };
    // Cases: edit Bruxelles's locality; type a code into a new postal-code row; rename De Lijn;
    // type a street into a new owner row, reached by Down then Right.
    const Window windows[] = {
        {"Cpville1",
         postalCodes(),
         postalCodes()->DBGrid1,
         postalCodes()->btannuler,
         postalCodes()->btok,
         {"click:0,1", "t:Anvers"}},
        {"Cpville1",
         postalCodes(),
         postalCodes()->DBGrid1,
         postalCodes()->btannuler,
         postalCodes()->btok,
         {"click:1,0", "Down", "t:9000"}},
        {"Propritaire1",
         owners(),
         owners()->DBGrid1,
         owners()->btannuler,
         owners()->btok,
         {"click:1,1", "t:Keolis"}},
        {"Propritaire1",
         owners(),
         owners()->DBGrid1,
         owners()->btannuler,
         owners()->btok,
         {"click:1,1", "Down", "Right", "t:Rue"}},
    };
    // Snapshots taken once, since every case must leave both tables unchanged.
    const Rows codes = storedCodes(), owners_ = storedOwners();
    for (const Window& w : windows) {
        SCOPED_TRACE(w.keys.join(' ').toStdString());
        bool stayedOpen = false;
        Rows shownAfter;
        inModal(w.form, [&](TForm& f) {
            steps(w.grid, w.keys);
            click(w.annuler);
            // Read right after Annuler; the later ok is what closes the window.
            stayedOpen = f.isVisible();
            shownAfter = shown(w.grid);
            w.grid->setFocus();
            click(w.ok);
        });
        menu(w.command);
        EXPECT_TRUE(stayedOpen);
        // The postal-code grid shows no identifier column; the owner grid shows the locality as
        // its code and place.
        if (w.form == postalCodes())
            EXPECT_EQ(shownAfter, (Rows{"1000|Bruxelles", "4000|Liège"}));
        else
            EXPECT_EQ(shownAfter, (Rows{"1|TEC|||1000 Bruxelles", "2|De Lijn|||"}));
        EXPECT_EQ(storedCodes(), codes);
        EXPECT_EQ(storedOwners(), owners_);
    }
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(PostalCodeOwnerTest, APostalCodeInUseIsNotDeleted) {
    // Code 1 is an owner's, code 2 a supplier's, code 3 nobody's.
    const struct {
        int row;
        // Only row 2, the unused code, is asked about, so its answer decides the outcome.
        BoxAnswer answer;
        Rows left;
        QStringList messages;
    } cases[] = {
        {0, BoxAnswer::Yes, {"1", "2", "3"}, {"Suppression impossible"}},
        {1, BoxAnswer::Yes, {"1", "2", "3"}, {"Suppression impossible"}},
        {2, BoxAnswer::No, {"1", "2", "3"}, {"Suppression impossible"}},
        {2, BoxAnswer::Yes, {"1", "2"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        restart();
        references();
        twoOwners();
        // Code 3, Mons, named by no owner or supplier.
        addRow(data().Tcpville, {{"CP_NUM", "7000"}, {"CP_LOC", "Mons"}});
        // Rows 0 and 1 are refused before any question, so nothing is queued for them; row 2
        // answered No also shows "Suppression impossible".
        const bool asked = c.row == 2;
        if (asked) boxes_.answer(c.answer);
        inModal(postalCodes(), [&](TForm&) {
            clickCell(postalCodes()->DBGrid1, c.row, 0);
            click(postalCodes()->btsupprimer);
            click(postalCodes()->btok);
        });
        menu("Cpville1");
        EXPECT_EQ(stored(data().Tcpville, {"CP_ID"}), c.left);
        EXPECT_EQ(boxes_.messages(), c.messages);
        EXPECT_TRUE(boxes_.errors().isEmpty());
        EXPECT_EQ(boxes_.unansweredLeft(), 0u);
    }
}

TEST_P(PostalCodeOwnerTest, TheOwnerListPutsTheCurrentOwnerIntoEditEachTimeItIsShown) {
    // On an empty table: one new owner, identifier 1, stored by "&Ok" with
    // nothing typed.
    DataSetState state = DataSetState::Inactive;
    Rows rows;
    QStringList titles_;
    inModal(owners(), [&](TForm& f) {
        EXPECT_EQ(f.windowTitle(), "Flistepro");
        // Read while the window is shown: Insert on the empty table, then Edit on the second
        // showing.
        state = data().Tproprietaire.state();
        rows = shown(owners()->DBGrid1);
        titles_ = titles(owners()->DBGrid1);
        click(owners()->btok);
    });
    menu("Propritaire1");
    EXPECT_EQ(state, DataSetState::Insert);
    // Identifier 1 is filled in although nothing was typed.
    EXPECT_EQ(rows, Rows{"1||||"});
    EXPECT_EQ(titles_,
              (QStringList{"Identifiant Proprietaire", "Nom", "Rue", "Numero", "pro_cp_ville"}));
    EXPECT_EQ(storedOwners(), Rows{"1||||"});
    // With owners: the current one in Edit, nothing new stored by "&Ok".
    inModal(owners(), [&](TForm&) {
        state = data().Tproprietaire.state();
        click(owners()->btok);
    });
    menu("Propritaire1");
    EXPECT_EQ(state, DataSetState::Edit);
    EXPECT_EQ(storedOwners(), Rows{"1||||"});
    // Both showings count as activations, and each sets the state anew.
    EXPECT_EQ(owners()->activations(), 2);
}

TEST_P(PostalCodeOwnerTest, AnOwnersLocalityIsChosenFromThePostalCodes) {
    references();
    twoOwners();
    QStringList codes, localities;
    inModal(owners(), [&](TForm&) {
        // "click:1,4" picks De Lijn's locality cell, and F2 opens its lookup list, which must then
        // be visible.
        steps(owners()->DBGrid1, {"click:1,4", "F2"});
        LookupComboBox* box = owners()->DBGrid1->lookupEditor();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->view()->isVisible());
        // The list shows each postal code beside its locality.
        for (int r = 0; r < box->model()->rowCount(); ++r) {
            codes << box->model()->index(r, 0).data().toString();
            localities << box->model()->index(r, 1).data().toString();
        }
        // Both columns are visible in the open list.
        EXPECT_GT(box->view()->visualRect(box->model()->index(0, 1)).width(), 0);
        // Down then Return settle on 4000 Liège for owner 2, as the grid shows just after.
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Return);
        settle();
        EXPECT_EQ(shown(owners()->DBGrid1),
                  (Rows{"1|TEC|||1000 Bruxelles", "2|De Lijn|||4000 Liège"}));
        click(owners()->btok);
    });
    menu("Propritaire1");
    EXPECT_EQ(codes, (QStringList{"1000", "4000"}));
    EXPECT_EQ(localities, (QStringList{"Bruxelles", "Liège"}));
    // The stored column holds the postal code's identifier, 2, not its text.
    EXPECT_EQ(storedOwners(), (Rows{"1|TEC|||1", "2|De Lijn|||2"}));
}

TEST_P(PostalCodeOwnerTest, AnOwnerNamedByABusOrAnOrderIsNotDeleted) {
    // Through Ctrl+Delete and through "&Supprimer": the grid's question, then
    // the owner guard; a refusal shows the guard's message in the error box.
    enum Reference { Bus, Delivery, Invoicing, None };
    const struct {
        Reference reference;
        bool button;
        std::vector<BoxAnswer> answers;
        Rows left;
        QStringList errors;
    } cases[] = {
        {Bus, false, {BoxAnswer::Yes}, {"1", "2"}, {"Erreur d'integrite."}},
        {Delivery, true, {BoxAnswer::Yes}, {"1", "2"}, {"Erreur d'integrite."}},
        {Invoicing, false, {BoxAnswer::Yes}, {"1", "2"}, {"Erreur d'integrite."}},
        {None, true, {BoxAnswer::No}, {"1", "2"}, {}},
        {None, true, {BoxAnswer::Yes, BoxAnswer::No}, {"1", "2"}, {"Vous avez change d'avis."}},
        {None, false, {BoxAnswer::Yes, BoxAnswer::Yes}, {"1"}, {}},
        {None, true, {BoxAnswer::Yes, BoxAnswer::Yes}, {"1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.reference << " " << c.button << " " << c.answers.size());
        restart();
        references();
        twoOwners();
        // Owner 2 named as a bus owner, or as a header's delivery or invoicing owner.
        if (c.reference == Bus) addRow(data().Tbus, {{"BUS_PRO_ID", 2}});
        if (c.reference == Delivery) addRow(data().Theader, {{"HEA_PROIDL", 2}});
        if (c.reference == Invoicing) addRow(data().Theader, {{"HEA_PROIDF", 2}});
        // The first answer goes to the grid's question and the second to the guard's question for
        // a free owner; a referenced owner takes only the first.
        for (BoxAnswer a : c.answers) boxes_.answer(a);
        inModal(owners(), [&](TForm&) {
            // Makes row 1, owner 2, current before the deletion.
            clickCell(owners()->DBGrid1, 1, 1);
            if (c.button)
                click(owners()->btsupprimer);
            else
                steps(owners()->DBGrid1, {"CtrlDel"});
            click(owners()->btok);
        });
        menu("Propritaire1");
        EXPECT_EQ(stored(data().Tproprietaire, {"PRO_ID"}), c.left);
        EXPECT_EQ(boxes_.errors(), c.errors);
        EXPECT_EQ(boxes_.unansweredLeft(), 0u);
    }
}

}  // namespace
