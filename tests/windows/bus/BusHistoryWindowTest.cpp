// The history of a bus, opened from the context menu of the bus list and of
// the main window's overview on the row's bus, as a user opens it: what the
// window shows (the identity, the bars of the chart, the time line with the
// comments written out, the order lines and the totals per year) and its
// print read back from the PDF.
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QContextMenuEvent>
#include <QLineSeries>
#include <QMenu>

#include "BusWindowsFixture.h"
#include "controls/ListMenu.h"
#include "support/PdfText.h"
#include "support/PrintPreview.h"
#include "windows/bus/Uhistoriquebus.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Each test runs once per store listed in kBothStores, with the fixture's data sets, forms and
// scripted boxes.
class BusHistoryWindowTest : public OnBothStores<BusWindowsFixture> {
  protected:
    void SetUp() override {
        BusWindowsFixture::SetUp();
        // The window's today is fixed at 15 June 2026, so its 24 months run from July 2024 to June
        // 2026 whatever the real date.
        history()->today = [] { return QDate(2026, 6, 15); };
    }
    // Buses 1 and 2; bus 2 has readings over May and June, a visit with a
    // comment and two operations, an inspection, an analysis and three order
    // lines over two years; bus 1 has a visit of its own.
    void fleet() {
        addRow(data().Ttypebus, {{"TYBU_MOD", "Van Hool A330"}});
        addRow(data().Tproprietaire, {{"PRO_NOM", "TEC Charleroi"}});
        addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"}, {"BUS_NUMID", "FL-10001"}});
        // Model 1 and owner 1 are the two rows added just above, which give the identity line its
        // 'Van Hool A330 — TEC Charleroi'.
        addRow(data().Tbus, {{"BUS_NUMPL", "1-BBB-002"},
                             {"BUS_NUMID", "FL-10002"},
                             {"BUS_TYBUID", 1},
                             {"BUS_PRO_ID", 1},
                             {"BUS_DTMES", QDate(2018, 4, 3)}});
        // Readings of 10000, 10300 and 10700 km give 300 km on the one day up to 31 May and 400 km
        // over 1 and 2 June: 700 km over 3 covered days, about 233 km a day.
        for (auto [day, km] : {std::pair{QDate(2026, 5, 30), 10000},
                               {QDate(2026, 5, 31), 10300},
                               {QDate(2026, 6, 2), 10700}})
            addRow(data().Tkm, {{"KM_DATE", day}, {"KM_BUS_ID", 2}, {"KM_KM", km}});
        addRow(data().Ttypeop, {{"TYOP_LIB", "Vidange"}});
        addRow(data().Ttypeop, {{"TYOP_LIB", "Freins"}});
        // The two-line comment is expected word for word in the time line after 'Commentaire : ',
        // and 9500 km shows as 9 500 with a narrow no-break space.
        addRow(data().Tentretien,
               {{"ENT_BUS_ID", 2},
                {"ENT_DATE", QDate(2026, 5, 20)},
                {"ENT_KMREEL", 9500},
                {"ENT_COM", "Bruit à l'arrière.\nÀ revoir au prochain passage."}});
        // This visit belongs to bus 1, so it must stay out of bus 2's time line, which holds three
        // entries.
        addRow(data().Tentretien, {{"ENT_BUS_ID", 1}, {"ENT_DATE", QDate(2026, 5, 21)}});
        // Both operations hang on visit 1. The first shows as 'Vidange : huile 5W30'; the second
        // has no comment and shows as its type alone.
        addRow(data().Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 1}, {"OP_COM", "huile 5W30"}});
        addRow(data().Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 2}});
        addRow(data().Tcontrole, {{"CONT_BUSID", 2},
                                  {"CONT_DTRE", QDate(2026, 3, 2)},
                                  {"CONT_DTLI", QDate(2027, 3, 2)},
                                  {"CONT_RESU", "Favorable"}});
        addRow(data().Tanalyse,
               {{"ANA_BUS_ID", 2}, {"ANA_DATEEN", QDate(2026, 1, 8)}, {"ANA_RESULT", "Normal"}});
        addRow(data().Tarticle, {{"ART_LIB", "Filtre à huile"}, {"ART_PXUNI", 12.5}});
        addRow(data().Theader, {{"HEA_NUM", 41}, {"HEA_DATE", QDate(2025, 10, 1)}});
        addRow(data().Theader, {{"HEA_NUM", 57}, {"HEA_DATE", QDate(2026, 5, 18)}});
        // Order 1 is number 41 of 2025 with 2 filters; order 2 is number 57 of 2026 with lines of
        // 1 and 3. At 12.5 each, that makes 50 for 2026, 25 for 2025 and 75 for all three lines.
        for (auto [order, qty] : {std::pair{1, 2}, {2, 1}, {2, 3}})
            addRow(data().Tdetailcommande,
                   {{"DET_HEA_ID", order}, {"DET_ART_ID", 1}, {"DET_QTT", qty}, {"DET_BUS_ID", 2}});
        data().Tbus.first();
        princ().CalculEntretienControle();
    }
    TFlistebus* list() { return forms().Flistebus; }
    TFhistoriquebus* history() { return forms().Fhistoriquebus; }

    // A right click on row `row` of `view`, then the entry `entry` of the
    // menu that shows.
    static void chooseFromContextMenu(QAbstractItemView* view, int row, const QString& entry) {
        // The centre of the row's first cell, in viewport coordinates; the event also needs it in
        // global coordinates.
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &e);
        settle();
        // settle lets the event's handler show the menu, which is then found as the active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == entry) chosen = a;
        ASSERT_NE(chosen, nullptr) << entry.toStdString();
        // The menu is hidden before the action runs, as a user's click on an entry closes it.
        menu->hide();
        chosen->trigger();
        settle();
    }

    // Each row becomes its cells joined by '|', with a cell that has no item counting as empty, so
    // a blank last cell leaves a trailing '|'.
    static std::vector<std::string> rowsOf(QTableWidget* t) {
        std::vector<std::string> rows;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
            rows.push_back(cells.join('|').toStdString());
        }
        return rows;
    }
};

INSTANTIATE_TEST_SUITE_P(BothStores, BusHistoryWindowTest, kBothStores, storeName);

TEST_P(BusHistoryWindowTest, FromTheBusListTheRowsBusHistoryIsShown) {
    fleet();
    QString title, identity, status, chartTitle;
    std::vector<std::string> timeline, orders, years, months, csv;
    std::vector<double> bars;
    // Stays at -1 until a line series is found, so a chart without one fails the check.
    int averagePoints = -1;
    inModal(list(), [&](TForm&) {
        clickCell(list()->DBGrid1, 0, 0);
        inModal(history(), [&](TForm& w) {
            title = w.windowTitle();
            identity = history()->Label1->text();
            status = history()->Label2->text();
            QChart* chart = history()->Chart1->chart();
            chartTitle = chart->title();
            for (QAbstractSeries* s : chart->series()) {
                // Only the first bar set of a bar series is read.
                if (auto* b = qobject_cast<QBarSeries*>(s))
                    for (int i = 0; i < b->barSets()[0]->count(); ++i)
                        bars.push_back(b->barSets()[0]->at(i));
                if (auto* l = qobject_cast<QLineSeries*>(s)) averagePoints = l->count();
            }
            timeline = rowsOf(history()->StringGrid1);
            orders = rowsOf(history()->StringGrid2);
            years = rowsOf(history()->StringGrid3);
            months = rowsOf(history()->StringGrid4);
            // Each grid's ListMenu gives its rows with the flag true; these are compared below
            // with the plain figures expected in an export.
            for (QTableWidget* t : {history()->StringGrid2, history()->StringGrid3})
                if (auto* m = t->findChild<ListMenu*>())
                    for (const QStringList& r : m->rows(true))
                        csv.push_back(r.join('|').toStdString());
            click(history()->btfermer);
        });
        // The right click on bus 2's row makes it current, as a click does:
        // the menu's entries act on the row pointed at.
        chooseFromContextMenu(list()->DBGrid1, 1, "Historique du bus");
        EXPECT_EQ(currentBusId(), 2);
        click(list()->btnok);
    });
    // Opening the list from the menu is what runs the handlers set above.
    menu("RechercheBus1");
    EXPECT_EQ(title, "Historique du bus 1-BBB-002");
    EXPECT_EQ(identity, "1-BBB-002 — FL-10002 — Van Hool A330 — TEC Charleroi");
    // The day carries no leading zero, and 10 700 is grouped with a narrow no-break space.
    EXPECT_EQ(status, "Mis en service le 3/04/2018 · 10\u202F700 km au 2/06/2026");
    EXPECT_EQ(chartTitle,
              "Kilomètres par mois — 700 km sur 24 mois, moyenne : 233 km par jour "
              "relevé");
    // There is one bar per month of the 24; the last two are May's 300 and June's 400.
    ASSERT_EQ(bars.size(), 24u);
    EXPECT_EQ(std::vector<double>(bars.end() - 2, bars.end()), (std::vector<double>{300, 400}));
    EXPECT_EQ(averagePoints, 2);  // the months with covered days only
    // The first month, July 2024, has no kilometres, no covered day and an empty average cell.
    EXPECT_EQ(months.front(), "juillet 2024|0|0|");
    EXPECT_EQ(std::vector<std::string>(months.end() - 2, months.end()),
              (std::vector<std::string>{"mai 2026|300|1|300", "juin 2026|400|2|200"}));
    EXPECT_EQ(timeline,
              (std::vector<std::string>{
                  "20/05/2026|Entretien|9\u202F500|Vidange : huile 5W30\nFreins\nCommentaire : "
                  "Bruit à l'arrière.\nÀ revoir au prochain passage.",
                  "2/03/2026|Contrôle technique||Résultat : Favorable — valable jusqu'au 2/03/2027",
                  "8/01/2026|Analyse||Résultat : Normal"}));
    // Amounts in the locale's currency format (its blank before the sign is
    // a no-break one).
    auto eur = [&](double v) { return conv_.locale().toCurrencyString(v).toStdString(); };
    // The lines come newest date first, and within order 57 the line of 3 comes before the line of
    // 1.
    EXPECT_EQ(orders,
              (std::vector<std::string>{
                  "18/05/2026|57|Filtre à huile|||3|" + eur(12.5) + "|" + eur(37.5) + "|Non",
                  "18/05/2026|57|Filtre à huile|||1|" + eur(12.5) + "|" + eur(12.5) + "|Non",
                  "1/10/2025|41|Filtre à huile|||2|" + eur(12.5) + "|" + eur(25) + "|Non"}));
    // Pins the comma decimal that the eur figures above depend on.
    EXPECT_EQ(eur(37.5).substr(0, 5), "37,50");
    // Each year shows its count of lines and their sum, followed by a Total row: 2 lines for 50 in
    // 2026, 1 for 25 in 2025, and 3 for 75 overall.
    EXPECT_EQ(years, (std::vector<std::string>{"2026|2|" + eur(50), "2025|1|" + eur(25),
                                               "Total|3|" + eur(75)}));
    // Written out for a spreadsheet, the amounts are figures.
    EXPECT_EQ(csv, (std::vector<std::string>{"18/05/2026|57|Filtre à huile|||3|12,5|37,5|Non",
                                             "18/05/2026|57|Filtre à huile|||1|12,5|12,5|Non",
                                             "1/10/2025|41|Filtre à huile|||2|12,5|25|Non",
                                             "2026|2|50", "2025|1|25", "Total|3|75"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

// In the main window's overview, row 1 is bus 2 and row 2 is the blank row after the last of the
// two buses.
TEST_P(BusHistoryWindowTest, FromTheOverviewTheRowsBusAndTheBlankRowSaysThereIsNone) {
    fleet();
    QString title;
    inModal(history(), [&](TForm& w) {
        title = w.windowTitle();
        click(history()->btfermer);
    });
    chooseFromContextMenu(princ().StringGrid1, 1, "Historique du bus");
    EXPECT_EQ(title, "Historique du bus 1-BBB-002");
    // The row after the last bus.
    chooseFromContextMenu(princ().StringGrid1, 2, "Historique du bus");
    // The blank row gives a message instead of a window, so the history was shown once, for row 1.
    EXPECT_EQ(boxes_.messages(), QStringList{"Aucun bus n'est sélectionné"});
    EXPECT_EQ(history()->activations(), 1);
}

TEST_P(BusHistoryWindowTest, ThePrintHoldsTheChartTheMonthsTheTimeLineAndTheOrders) {
    fleet();
    const QString pdf = tmp_.filePath("historique.pdf");
    int pages = -1;
    inModal(history(), [&](TForm&) {
        // The print button is clicked inside printPreviewToPdf, which gives back the page count
        // checked below.
        pages = printPreviewToPdf([&] { click(history()->btimprimer); }, pdf);
        click(history()->btfermer);
    });
    // Showing bus 2's history is what opens the window and runs the handler above.
    history()->showBus(2);
    EXPECT_GE(pages, 1);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Historique du bus 1-BBB-002")) << text.toStdString();
    EXPECT_TRUE(text.contains("1-BBB-002 — FL-10002 — Van Hool A330 — TEC Charleroi"));
    EXPECT_TRUE(hasLine(text, {"mai 2026", "300", "1", "300"}));
    EXPECT_TRUE(hasLine(text, {"juin 2026", "400", "2", "200"}));
    EXPECT_TRUE(hasLine(text, {"20/05/2026", "Entretien", "9 500", "Vidange : huile 5W30"}));
    EXPECT_TRUE(text.contains("À revoir au prochain passage."));
    EXPECT_TRUE(hasLine(text, {"2/03/2026", "Contrôle technique", "Favorable"}))
        << text.toStdString();
    EXPECT_TRUE(hasLine(text, {"18/05/2026", "57", "Filtre à huile", "3", "37,50 €"}));
    EXPECT_TRUE(hasLine(text, {"Total", "3", "75,00 €"}));
    // The chart is printed as a picture.
    const QString images = runTool("pdfimages", {"-list", pdf});
    EXPECT_GE(images.count('\n'), 3) << images.toStdString();
}

}  // namespace
