// The supplier list and card, driven through the menu, buttons, typing, the
// postal-code lists and box answers.
#include "ArticlesSuppliersFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Tests the supplier list and its card once per store. The list opens from the main menu, and
// btnouveau or btmodifier opens the card as a nested modal window. The card's inModal hook is
// registered before that button is clicked, just as the list's hook is registered before menu().
// storedSuppliers reads every column back as a '|'-joined row, and currentSupplier gives the key
// of the list's current row.
class SupplierTest : public OnBothStores<ArticlesSuppliersFixture> {
  protected:
    Rows storedSuppliers() {
        return stored(data().Tfournisseur,
                      {"FOUR_ID", "FOUR_SOC", "FOUR_RUE", "FOUR_NUM", "FOUR_PRE", "FOUR_CP_ID"});
    }
    qint64 currentSupplier() { return current(data().Tfournisseur, "FOUR_ID"); }
};

INSTANTIATE_TEST_SUITE_P(BothStores, SupplierTest, kBothStores, storeName);

TEST_P(SupplierTest, ANewSupplierWithItsLocalityTheTwoPostalBoxesFollowingEachOther) {
    references();
    QString codeAfterLocality, localityAfterCode;
    inModal(suppliers(), [&](TForm& f) {
        EXPECT_EQ(f.windowTitle(), "Flistefou");
        EXPECT_EQ(titles(suppliers()->DBGrid1), QStringList{"Societe"});
        // The card opens on the next identifier, 3, with the focus on the company field.
        inModal(supplierCard(), [&](TForm& card) {
            EXPECT_EQ(card.windowTitle(), "Ffichefou");
            EXPECT_EQ(card.focusWidget(), supplierCard()->DBEdit2);
            EXPECT_EQ(supplierCard()->DBEdit1->text(), "3");
            type(supplierCard()->DBEdit2, "Freins & Cie");
            type(supplierCard()->DBEdit3, "Rue Haute");
            type(supplierCard()->DBEdit4, "12b");
            type(supplierCard()->DBEdit5, "M. Dupont");
            // Choosing Liège sets the code box to 4000; choosing 1000 then sets the locality to
            // Bruxelles, and FOUR_CP_ID is stored as 1.
            choose(supplierCard()->DBLookupComboBox2, "Liège");
            codeAfterLocality = supplierCard()->DBLookupComboBox1->displayText();
            choose(supplierCard()->DBLookupComboBox1, "1000");
            localityAfterCode = supplierCard()->DBLookupComboBox2->displayText();
            click(supplierCard()->btok);
        });
        click(suppliers()->btnouveau);
        // After the card closes, new supplier 3 is the list's current row.
        EXPECT_EQ(currentSupplier(), 3);
        click(suppliers()->btok);
    });
    menu("Fournisseur1");
    EXPECT_EQ(codeAfterLocality, "4000");
    EXPECT_EQ(localityAfterCode, "Bruxelles");
    EXPECT_EQ(storedSuppliers().back(), "3|Freins & Cie|Rue Haute|12b|M. Dupont|1");
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(SupplierTest, TheCardsOkStoresANewSupplierEvenUntouched) {
    references();
    inModal(suppliers(), [&](TForm&) {
        // Ok with nothing typed still stores the row, so three suppliers exist before the list's
        // ok.
        inModal(supplierCard(), [&](TForm&) { click(supplierCard()->btok); });
        click(suppliers()->btnouveau);
        EXPECT_EQ(storedSuppliers().size(), 3u);
        click(suppliers()->btok);
    });
    menu("Fournisseur1");
    EXPECT_EQ(storedSuppliers().back(), "3|||||");
}

TEST_P(SupplierTest, TheCardsAnnulerDropsANewSupplierAndClosesButKeepsAnEditedOneOpen) {
    references();
    QString afterCancel;
    bool stayedOpen = false;
    inModal(suppliers(), [&](TForm&) {
        // Selects supplier 2 first, so that the test can check it is current again after Annuler.
        clickCell(suppliers()->DBGrid1, 1, 0);
        // A new supplier: dropped, the card closes, the supplier selected
        // before is selected again and nothing else was touched.
        inModal(supplierCard(), [&](TForm&) {
            type(supplierCard()->DBEdit2, "Abandon");
            click(supplierCard()->btannuler);
        });
        click(suppliers()->btnouveau);
        EXPECT_EQ(currentSupplier(), 2);
        EXPECT_EQ(data().Tfournisseur.state(), DataSetState::Browse);
        // An edited supplier: the typed change is dropped and the card stays
        // open on the same supplier.
        inModal(supplierCard(), [&](TForm& card) {
            type(supplierCard()->DBEdit2, "Garage Sud");
            click(supplierCard()->btannuler);
            // The card is still visible, and the company field shows the stored name again.
            stayedOpen = card.isVisible();
            afterCancel = supplierCard()->DBEdit2->text();
            click(supplierCard()->btok);
        });
        click(suppliers()->btmodifier);
        click(suppliers()->btok);
    });
    menu("Fournisseur1");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(afterCancel, "Garage Nord");
    // Neither "Abandon" nor "Garage Sud" reached the table.
    EXPECT_EQ(storedSuppliers(), (Rows{"1|Pièces SA||||2", "2|Garage Nord||||"}));
}

TEST_P(SupplierTest, ARefusedDeletionShowsTheGuardsMessageInTheErrorBox) {
    // Supplier 1 is named by an article; a third supplier is named by none.
    const struct {
        int row;
        std::vector<BoxAnswer> answers;
        Rows left;
        QStringList errors;
    } cases[] = {
        {0, {}, {"1", "2", "3"}, {"Erreur d'integrite."}},
        {2, {BoxAnswer::No}, {"1", "2", "3"}, {"Vous avez change d'avis."}},
        {2, {BoxAnswer::Yes}, {"1", "2"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        restart();
        references();
        // Empties the last article's ART_FOURID before supplier 3 is added with no article naming
        // it.
        data().Tarticle.last();
        data().Tarticle.edit();
        data().Tarticle.fieldByName("ART_FOURID").clear();
        data().Tarticle.post();
        addRow(data().Tfournisseur, {{"FOUR_SOC", "Sans article"}});
        // Row 0 is refused with no question; row 2 is asked, and No is reported in the error box.
        for (BoxAnswer a : c.answers) boxes_.answer(a);
        inModal(suppliers(), [&](TForm&) {
            clickCell(suppliers()->DBGrid1, c.row, 0);
            click(suppliers()->btsupprimer);
            click(suppliers()->btok);
        });
        menu("Fournisseur1");
        EXPECT_EQ(stored(data().Tfournisseur, {"FOUR_ID"}), c.left);
        EXPECT_EQ(boxes_.errors(), c.errors);
        // Refusals go only to the error box; no message box appears.
        EXPECT_TRUE(boxes_.messages().isEmpty());
        EXPECT_EQ(boxes_.unansweredLeft(), 0u);
    }
}

}  // namespace
