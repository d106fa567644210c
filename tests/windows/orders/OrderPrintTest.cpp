// The printed order and the undelivered orders, driven as a user would: the
// order window's "&Imprimer" opens the print preview, from which the test
// prints to a PDF file, read back as text; the undelivered orders window
// opened from the main menu, its rows, its double click and its print.
#include <QAccessible>
#include <QAction>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QTranslator>
#include <set>

#include "OrdersFixture.h"
#include "database/catalogue/Catalogue.h"
#include "support/ModalDriver.h"
#include "support/PdfText.h"
#include "support/PrintPreview.h"
#include "ui/QtTranslations.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The names a screen reader gives the buttons of `window` (tool buttons
// included), read through Qt's accessibility interfaces.
QStringList buttonNames(QWidget* window) {
    QStringList names;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node) return;
        switch (node->role()) {
            case QAccessible::PushButton:
            case QAccessible::ButtonMenu:
            case QAccessible::ButtonDropDown:
                names << node->text(QAccessible::Name);
                break;
            default:
                break;
        }
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return names;
}

class OrderPrintTest : public OnBothStores<OrdersFixture> {
  protected:
    // Clicks `button` and runs `look` in the print preview that opens; the
    // preview is closed afterwards when `look` left it open.
    void withPreview(QPushButton* button, const std::function<void(QPrintPreviewDialog&)>& look) {
        withPrintPreview([&] { click(button); }, look);
    }

    // Clicks `button`; in the print preview that opens, prints to a PDF file
    // at `path` and closes the preview. Returns the preview's page count.
    int printToPdf(QPushButton* button, const QString& path) {
        return printPreviewToPdf([&] { click(button); }, path);
    }

    // Opens the current order from the header list and runs `body` in the
    // order window, which is then closed with "&Ok".
    void inCurrentOrder(const std::function<void()>& body) {
        inHeaderList([&] {
            inModal(detail(), [&](TForm&) {
                body();
                click(detail()->btok);
            });
            click(headers()->btdetail);
            click(headers()->btok);
        });
    }

    // Prints the current order to `path` from the order window's
    // "&Imprimer"; returns the preview's page count.
    int printCurrentOrder(const QString& path) {
        int pages = 0;
        inCurrentOrder([&] { pages = printToPdf(detail()->btimprimer, path); });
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

INSTANTIATE_TEST_SUITE_P(BothStores, OrderPrintTest, kBothStores, storeName);

TEST_P(OrderPrintTest, ThePrintedOrderShowsItsHeaderItsOwnLinesOnlyAndTheTotal) {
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

TEST_P(OrderPrintTest, ALongOrderRunsOntoASecondPageWithTheTableTitlesRepeated) {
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

TEST_P(OrderPrintTest, TheUndeliveredOrdersListEveryLineLeftOldestOrderFirst) {
    twoOrders();
    const qint64 c = order(5, QDate(2026, 6, 10));
    line(c, 4, 2, 1);
    const qint64 d = order(6, QDate());  // no date: last
    line(d, 1, 1, 2);
    // A line of no order (stored before the server checked references).
    fleet_->withoutReferenceChecks([&] { line(0, 9, 1, 1); });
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

TEST_P(OrderPrintTest, ADoubleClickOpensTheOrderAndTheListIsRecomputedAfterward) {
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

TEST_P(OrderPrintTest, ThePreviewSpeaksFrenchAndShowsThePageAcrossMostOfTheScreen) {
    QTranslator* french = installQtTranslations(QLocale(QLocale::French, QLocale::Belgium));
    ASSERT_NE(french, nullptr) << "Qt's translations (qt6-translations-l10n) are missing";
    twoOrders();
    QStringList names;
    QSize size, available;
    QPrintPreviewWidget::ZoomMode mode = QPrintPreviewWidget::CustomZoom;
    bool fitWidthChecked = false;
    inCurrentOrder([&] {
        withPreview(detail()->btimprimer, [&](QPrintPreviewDialog& preview) {
            names = buttonNames(&preview);
            size = preview.size();
            available = preview.screen()->availableGeometry().size();
            mode = preview.findChild<QPrintPreviewWidget*>()->zoomMode();
            if (auto* fit = preview.findChild<QAction*>("fitWidthAction"))
                fitWidthChecked = fit->isChecked();
        });
    });
    QCoreApplication::removeTranslator(french);
    delete french;

    EXPECT_TRUE(names.contains("Imprimer")) << names.join(", ").toStdString();
    for (const char* english :
         {"Print", "Page setup", "Zoom in", "Zoom out", "Fit width", "Fit page", "Landscape",
          "First page", "Previous page", "Next page", "Last page", "Show single page",
          "Show facing pages", "Show overview of all pages"})
        EXPECT_FALSE(names.contains(english)) << english;
    EXPECT_EQ(mode, QPrintPreviewWidget::FitToWidth);
    EXPECT_TRUE(fitWidthChecked);
    EXPECT_GE(size.width(), available.width() * 8 / 10)
        << size.width() << " of " << available.width();
    EXPECT_GE(size.height(), available.height() * 8 / 10)
        << size.height() << " of " << available.height();
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(OrderPrintTest, AnAmountKeepsItsEuroSignAndALongSupplierNameTakesTwoLinesAtMost) {
    catalogue();
    // A supplier's name and an article's as long as their fields allow (50
    // characters), amounts in the tens of thousands: supplier 3, article 4.
    const QString supplier =
        QString::fromUtf8("Établissements Vandenberghe Carrosserie et Fils SA");
    const QString article = QString::fromUtf8("Plaquettes de frein avant, autobus articulé 18 m");
    ASSERT_EQ(supplier.size(), 50);
    ASSERT_LE(article.size(), 50);
    addRow(data().Tfournisseur, {{cat::fournisseur::FOUR_SOC.name, supplier}});
    addRow(data().Tarticle, {{cat::article::ART_LIB.name, article},
                             {cat::article::ART_REF.name, "PLQ-AV-18M"},
                             {cat::article::ART_PXUNI.name, 2345.67},
                             {cat::article::ART_FOURID.name, 3}});
    const qint64 a = order(40, QDate(2026, 6, 3));
    line(a, 40, 4, 1);
    line(a, 3, 1, 2);
    line(a, 12, 4, 2);
    data().Theader.last();
    const QString path = tmp_.filePath("montants.pdf");
    ASSERT_EQ(printCurrentOrder(path), 1);

    const auto lines = pdfLines(path);
    int euros = 0;
    for (const auto& l : lines)
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i].text != QString::fromUtf8("€")) continue;
            ++euros;
            // The figures it belongs to end just before it, on its line.
            ASSERT_GT(i, 0u) << "a lone € starts a line";
            EXPECT_TRUE(l[i - 1].text.back().isDigit()) << l[i - 1].text.toStdString();
            EXPECT_LT(l[i].xMin - l[i - 1].xMax, 6.0);
        }
    // Two prices and three amounts per line with a price, and the total.
    EXPECT_EQ(euros, 2 * 3 + 1);
    // Each amount whole, in the locale's currency format (its blanks read as
    // one blank, as pdfText gives them).
    const QString text = pdfText(path);
    auto money = [&](double v) {
        return data().conversions().locale().toCurrencyString(v).replace(
            QRegularExpression(QStringLiteral("[ \\x{00A0}\\x{202F}]+")), QStringLiteral(" "));
    };
    for (const QString& amount : {money(2345.67), money(93826.8), money(28148.04), money(37.5),
                                  QStringLiteral("Total : ") + money(122012.34)})
        EXPECT_TRUE(text.contains(amount)) << amount.toStdString() << "\n" << text.toStdString();
    // The supplier's words, found twice (two lines of the article), each
    // time on two lines at most.
    std::vector<std::set<int>> supplierLines(2);
    int seen = 0;
    for (size_t n = 0; n < lines.size(); ++n)
        for (const PdfWord& w : lines[n]) {
            if (w.text == QString::fromUtf8("Établissements")) ++seen;
            if (seen > 0 && seen <= 2 && supplier.split(' ').contains(w.text) && w.text != "et")
                supplierLines[size_t(seen - 1)].insert(int(n));
        }
    ASSERT_EQ(seen, 2) << text.toStdString();
    for (const std::set<int>& on : supplierLines) {
        EXPECT_LE(on.size(), 2u) << text.toStdString();
        EXPECT_GE(on.size(), 1u);
    }
}

}  // namespace
