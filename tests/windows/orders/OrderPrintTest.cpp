// The printed order and the undelivered orders, driven as a user would: the
// order window's "&Imprimer" opens the print preview, from which the test
// prints to a PDF file, read back as text; the undelivered orders window
// opened from the main menu, its rows, its double click and its print.
#include <QTest>

#include "OrdersFixture.h"
#include "support/PdfText.h"
#include "support/PrintPreview.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class OrderPrintTest : public OrdersFixture {
  protected:
    // Opens the current order from the header list and prints it to `path`
    // from the order window's "&Imprimer"; returns the preview's page count.
    int printCurrentOrder(const QString& path) {
        int pages = 0;
        inHeaderList([&] {
            inModal(detail(), [&](TForm&) {
                pages = printToPdf(detail()->btimprimer, path);
                click(detail()->btok);
            });
            click(headers()->btdetail);
            click(headers()->btok);
        });
        return pages;
    }

    // Three lines for order 10 (one without a price), one for order 20.
    void twoOrders() {
        catalogue();
        const qint64 a = order(10, QDate(2026, 6, 1));
        const qint64 b = order(20, QDate(2026, 6, 2), true);
        data().Theader.first();
        data().Theader.edit();
        data().Theader.fieldByName("HEA_PROIDL").setAsInteger(1);
        data().Theader.fieldByName("HEA_PROIDF").setAsInteger(2);
        data().Theader.fieldByName("HEA_REM").setAsString("Livrer au dépôt de Jumet");
        data().Theader.fieldByName("HEA_COM").setAsString("Appeler avant");
        data().Theader.post();
        line(a, 2, 1, 1);
        line(b, 7, 2, 2);
        line(a, 3, 2, 2, true);
        line(a, 1, 3, 1);
    }
};

TEST_F(OrderPrintTest, ThePrintedOrderShowsItsHeaderItsOwnLinesOnlyAndTheTotal) {
    twoOrders();
    const QString path = tmp_.filePath("commande.pdf");
    const int pages = printCurrentOrder(path);
    EXPECT_EQ(pages, 1);
    const QString text = pdfText(path);
    for (const char* expected :
         {"Bon de commande n° 10", "Date : 1/06/2026", "Livrée : Non", "TEC Charleroi",
          "rue de l'Été 4", "6000 Charleroi", "Garage Émile", "Livrer au dépôt de Jumet",
          "Commentaires : Appeler avant"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    const std::vector<QStringList> rows = {
        {"Quantité", "Article", "Référence", "Fournisseur", "Prix", "Montant", "Bus", "Livré"},
        {"2", "Filtre à huile", "FH-1", "Pièces", "12,50 €", "25,00 €", "VIN-A", "Non"},
        {"3", "Courroie", "CR-2", "Diesel", "40,00 €", "120,00 €", "VIN-B", "Oui"},
        {"1", "Essuie-glace", "EG-3", "VIN-A", "Non"},
        // 2 x 12,50 + 3 x 40 = 145; the line without a price adds nothing.
        {"Total : 145,00 €"}};
    for (const QStringList& row : rows)
        EXPECT_TRUE(hasLine(text, row)) << row.join('|').toStdString() << "\n"
                                        << text.toStdString();
    // Order 20's line is not on order 10.
    EXPECT_FALSE(text.contains("7 Courroie"));
    EXPECT_EQ(pdfPages(path), 1);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(OrderPrintTest, ALongOrderRunsOntoASecondPageWithTheTableTitlesRepeated) {
    catalogue();
    const qint64 a = order(31, QDate(2026, 5, 4));
    for (int i = 0; i < 70; ++i) line(a, 1, 1 + i % 2, 1);
    data().Theader.first();
    const QString path = tmp_.filePath("longue.pdf");
    const int pages = printCurrentOrder(path);
    ASSERT_GE(pages, 2);
    EXPECT_EQ(pdfPages(path), pages);
    const QString last = pdfText(path, pages, pages);
    EXPECT_TRUE(hasLine(last, {"Quantité", "Article", "Référence", "Fournisseur"}))
        << last.toStdString();
    // 35 x 12,50 + 35 x 40 = 1837,50, grouped in the locale's way.
    EXPECT_TRUE(last.contains(QString::fromUtf8("Total : 1 837,50 €")) ||
                last.contains(QString::fromUtf8("Total : 1.837,50 €")))
        << last.toStdString();
    EXPECT_FALSE(pdfText(path, 1, 1).contains("Total"));
}

TEST_F(OrderPrintTest, TheUndeliveredOrdersListEveryLineLeftOldestOrderFirst) {
    twoOrders();
    const qint64 c = order(5, QDate(2026, 6, 10));
    line(c, 4, 2, 1);
    const qint64 d = order(6, QDate());  // no date: last
    line(d, 1, 1, 2);
    line(0, 9, 1, 1);  // a line of no order
    undelivered()->today = [] { return QDate(2026, 6, 15); };
    QStringList titles;
    std::vector<std::string> rows;
    inModal(undelivered(), [&](TForm& f) {
        EXPECT_EQ(f.windowTitle(), "Commandes non livrées");
        QTableWidget* g = undelivered()->StringGrid1;
        for (int col = 0; col < g->columnCount(); ++col)
            titles << g->horizontalHeaderItem(col)->text();
        for (int r = 0; r < g->rowCount(); ++r) {
            QStringList cells;
            for (int col = 0; col < g->columnCount(); ++col) cells << g->item(r, col)->text();
            rows.push_back(cells.join('|').toStdString());
        }
        click(undelivered()->btok);
    });
    menu("commandenonlivree1");
    EXPECT_EQ(titles, (QStringList{"Commande", "Date", "Âge (jours)", "Bus", "Article",
                                   "Fournisseur", "Quantité"}));
    // Order 20 is delivered, and so is order 10's courroie line.
    EXPECT_EQ(rows, (std::vector<std::string>{"10|1/06/2026|14|VIN-A|Filtre à huile|Pièces Auto|2",
                                              "10|1/06/2026|14|VIN-A|Essuie-glace||1",
                                              "5|10/06/2026|5|VIN-A|Courroie|Diesel Service|4",
                                              "6|||VIN-B|Filtre à huile|Pièces Auto|1"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(OrderPrintTest, ADoubleClickOpensTheOrderAndTheListIsRecomputedAfterward) {
    twoOrders();
    const qint64 c = order(5, QDate(2026, 6, 10));
    line(c, 4, 2, 1);
    data().Theader.first();
    undelivered()->today = [] { return QDate(2026, 6, 15); };
    QString openedOn;
    size_t before = 0, after = 0, reopened = 0;
    const QString path = tmp_.filePath("non-livrees.pdf");
    inModal(undelivered(), [&](TForm&) {
        QTableWidget* g = undelivered()->StringGrid1;
        before = size_t(g->rowCount());
        inModal(detail(), [&](TForm&) {
            openedOn = detail()->DBEdit1->text();
            // The order is delivered now.
            click(detail()->DBCheckBox1);
            click(detail()->btok);
        });
        const QRect cell = g->visualItemRect(g->item(2, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        settle();
        after = size_t(g->rowCount());
        printToPdf(undelivered()->btimprimer, path);
        click(undelivered()->btok);
    });
    menu("commandenonlivree1");
    EXPECT_EQ(openedOn, "5");
    EXPECT_EQ(before, 3u);
    // The header change was stored when the list read the tables again.
    EXPECT_EQ(after, 2u);
    inModal(undelivered(), [&](TForm&) {
        reopened = size_t(undelivered()->StringGrid1->rowCount());
        click(undelivered()->btok);
    });
    menu("commandenonlivree1");
    EXPECT_EQ(reopened, 2u);
    const QString text = pdfText(path);
    EXPECT_TRUE(text.contains(QString::fromUtf8("Commandes non livrées")));
    EXPECT_TRUE(text.contains("Au : 15/06/2026"));
    EXPECT_TRUE(hasLine(text, {"10", "1/06/2026", "14", "VIN-A", "Filtre à huile", "Pièces", "2"}))
        << text.toStdString();
    // Order 5 is delivered now.
    EXPECT_FALSE(hasLine(text, {"5", "10/06/2026"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
