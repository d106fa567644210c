// The article list and card, driven through the menu, buttons, typing, the
// supplier's list and box answers.
#include "ArticlesSuppliersFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// storedArticles gives one pipe-joined row per article: identifier, label, reference, description,
// unit price, supplier number and supplier identifier. "1|Filtre|||||1" is an article with only
// its label and supplier set.
class ArticleTest : public OnBothStores<ArticlesSuppliersFixture> {
  protected:
    Rows storedArticles() {
        return stored(data().Tarticle, {"ART_ID", "ART_LIB", "ART_REF", "ART_DES", "ART_PXUNI",
                                        "ART_NUMFOU", "ART_FOURID"});
    }
    // This returns ART_ID of the article table's current row.
    qint64 currentArticle() { return current(data().Tarticle, "ART_ID"); }
};

// Every TEST_P below runs once for each value of kBothStores.
INSTANTIATE_TEST_SUITE_P(BothStores, ArticleTest, kBothStores, storeName);

TEST_P(ArticleTest, TheWindowsAsDesigned) {
    references();
    QStringList titles_;
    // The body is armed here and runs when menu("Article1") opens the list at the end.
    inModal(articles(), [&](TForm& f) {
        EXPECT_EQ(f.windowTitle(), "Farticle");
        EXPECT_EQ(f.pos(), QPoint(263, 228));
        EXPECT_TRUE(articles()->DBGrid1->readOnly());
        titles_ = titles(articles()->DBGrid1);
        EXPECT_EQ(shown(articles()->DBGrid1), (Rows{"Filtre", "Courroie"}));
        // The card opens through "&Modifier" on the first article, which is current after
        // references().
        inModal(articleCard(), [&](TForm& card) {
            EXPECT_EQ(card.windowTitle(), "FficheArticle");
            // The card opens with the focus in the label edit.
            EXPECT_EQ(card.focusWidget(), articleCard()->DBEdit7);
            EXPECT_EQ(articleCard()->DBEdit1->text(), "1");
            EXPECT_EQ(articleCard()->DBEdit7->text(), "Filtre");
            // The supplier's identifier is 1, and the lookup shows that supplier's name.
            EXPECT_EQ(articleCard()->DBEdit6->text(), "1");
            EXPECT_EQ(articleCard()->DBLookupComboBox1->displayText(), "Pièces SA");
            click(articleCard()->btannuler);
        });
        click(articles()->Btmodifier);
        click(articles()->btok);
    });
    menu("Article1");
    EXPECT_EQ(titles_, QStringList{"Libelle"});
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ArticleTest, AddingAnArticleOfASupplierStoresItAndKeepsItSelected) {
    references();
    inModal(articles(), [&](TForm&) {
        inModal(articleCard(), [&](TForm&) {
            // Before anything is typed, the new card shows the next identifier, 3.
            EXPECT_EQ(articleCard()->DBEdit1->text(), "3");
            type(articleCard()->DBEdit7, "Plaquette");
            type(articleCard()->DBEdit3, "PL-9");
            type(articleCard()->DBEdit4, "Frein avant");
            // The price is typed with a decimal comma and stored as 12.5.
            type(articleCard()->DBEdit5, "12,5");
            type(articleCard()->DBEdit2, "F-77");
            choose(articleCard()->DBLookupComboBox1, "Garage Nord");
            // The supplier's identifier edit follows the choice.
            EXPECT_EQ(articleCard()->DBEdit6->text(), "2");
            click(articleCard()->btok);
        });
        click(articles()->Btnouveau);
        // The new article stays the selected one, in the table and the grid.
        EXPECT_EQ(currentArticle(), 3);
        // Row 2 is the grid's third row, the new article.
        EXPECT_EQ(articles()->DBGrid1->currentIndex().row(), 2);
        // So does an edited article other than the first.
        clickCell(articles()->DBGrid1, 1, 0);
        inModal(articleCard(), [&](TForm&) {
            type(articleCard()->DBEdit7, "Courroie 2");
            click(articleCard()->btok);
        });
        click(articles()->Btmodifier);
        EXPECT_EQ(currentArticle(), 2);
        EXPECT_EQ(articles()->DBGrid1->currentIndex().row(), 1);
        EXPECT_EQ(shown(articles()->DBGrid1), (Rows{"Filtre", "Courroie 2", "Plaquette"}));
        click(articles()->btok);
    });
    menu("Article1");
    // Only the label of article 2 changed; its supplier stays 2.
    EXPECT_EQ(storedArticles(), (Rows{"1|Filtre|||||1", "2|Courroie 2|||||2",
                                      "3|Plaquette|PL-9|Frein avant|12.5|F-77|2"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(ArticleTest, TheCardsAnnulerDiscardsWhatWasTypedInIt) {
    // Whatever was typed in the card before "Annuler" is not stored by the
    // list's "Ok" afterwards; the article selected before stays selected.
    const struct {
        const char* name;
        bool isNew;  // "Nouveau", else "Modifier" on the second article
        bool typed;
    } cases[] = {
        {"new, a label typed", true, true},
        {"new, nothing typed", true, false},
        {"edited, a label typed", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        references();
        qint64 selectedAfter = 0;
        inModal(articles(), [&](TForm&) {
            // The second article is selected before the card opens, so the test checks that the
            // selection returns to it.
            clickCell(articles()->DBGrid1, 1, 0);
            inModal(articleCard(), [&](TForm&) {
                if (c.typed) type(articleCard()->DBEdit7, "Joint");
                click(articleCard()->btannuler);
            });
            // The button chooses whether the card opens on a new article or on the selected one.
            click(c.isNew ? articles()->Btnouveau : articles()->Btmodifier);
            // Nothing is left pending after "&Annuler".
            EXPECT_EQ(data().Tarticle.state(), DataSetState::Browse);
            selectedAfter = currentArticle();
            EXPECT_EQ(shown(articles()->DBGrid1), (Rows{"Filtre", "Courroie"}));
            click(articles()->btok);
        });
        menu("Article1");
        EXPECT_EQ(selectedAfter, 2);
        EXPECT_EQ(storedArticles(), (Rows{"1|Filtre|||||1", "2|Courroie|||||2"}));
        EXPECT_TRUE(boxes_.shown().empty());
    }
}

TEST_P(ArticleTest, TheCardsOkWithNothingTypedStoresNothing) {
    references();
    inModal(articles(), [&](TForm&) {
        clickCell(articles()->DBGrid1, 1, 0);
        // "&Ok" on a new card with nothing typed adds no article.
        inModal(articleCard(), [&](TForm&) { click(articleCard()->btok); });
        click(articles()->Btnouveau);
        // The article selected before is selected again.
        EXPECT_EQ(currentArticle(), 2);
        EXPECT_EQ(shown(articles()->DBGrid1), (Rows{"Filtre", "Courroie"}));
        click(articles()->btok);
    });
    menu("Article1");
    EXPECT_EQ(storedArticles(), (Rows{"1|Filtre|||||1", "2|Courroie|||||2"}));
}

TEST_P(ArticleTest, EveryRefusedDeletionSaysSuppressionImpossible) {
    // An article named by an order line is refused without a question; an
    // article nobody names is deleted on Yes and kept on No or a closed box.
    const struct {
        bool ordered;
        std::vector<BoxAnswer> answers;
        Rows left;
        QStringList messages;
    } cases[] = {
        {true, {}, {"1|Filtre", "2|Courroie"}, {"Suppression impossible"}},
        {false, {BoxAnswer::No}, {"1|Filtre", "2|Courroie"}, {"Suppression impossible"}},
        {false, {BoxAnswer::Closed}, {"1|Filtre", "2|Courroie"}, {"Suppression impossible"}},
        {false, {BoxAnswer::Yes}, {"1|Filtre"}, {}},
    };
    for (const auto& c : cases) {
        // The trace shows the ordered flag and the number of queued answers.
        SCOPED_TRACE(testing::Message() << c.ordered << " " << c.answers.size());
        restart();
        references();
        // An order line names article 2, so its deletion is refused without a question.
        if (c.ordered) addRow(data().Tdetailcommande, {{"DET_ART_ID", 2}, {"DET_QTT", 1}});
        // The answers are queued for the one question asked. Closed closes the box without a
        // button.
        for (BoxAnswer a : c.answers) boxes_.answer(a);
        inModal(articles(), [&](TForm&) {
            // Row 1, column 0 selects article 2, Courroie.
            clickCell(articles()->DBGrid1, 1, 0);
            click(articles()->btsupprimer);
            click(articles()->btok);
        });
        menu("Article1");
        EXPECT_EQ(stored(data().Tarticle, {"ART_ID", "ART_LIB"}), c.left);
        EXPECT_EQ(boxes_.messages(), c.messages);
        EXPECT_TRUE(boxes_.errors().isEmpty());
        // Every queued answer was used up. The ordered case queues none because no question is
        // asked.
        EXPECT_EQ(boxes_.unansweredLeft(), 0u);
    }
}

}  // namespace
