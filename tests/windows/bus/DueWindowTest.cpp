// The "Échéances" window driven as a manager would: opened from the main
// menu, its rows most urgent first with their colours and the legend, a
// title click sorting, the horizon typed and stepped, a double click on the
// bus card of the row's bus, and the workshop sheets printed to PDF.
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QTest>

#include "BusWindowsFixture.h"
#include "controls/ListMenu.h"
#include "support/PdfText.h"
#include "windows/bus/Uecheances.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Two buses of one model, today 15/06/2026:
//  1-AAA-001 (100 km a day, 100500 km): Filtres past by 500 km (6 days),
//    Vidange in 1500 km (14 days);
//  1-BBB-002 (100 km a day, 30000 km, first read at 19800 km): Vidange
//    past by 3000 km (31 days), Filtres never done, counted from its first
//    reading: past by 200 km (3 days); inspection limit in 5 days.
class DueWindowTest : public OnBothStores<BusWindowsFixture> {
  protected:
    // The ids used below take Vidange as operation type 1 and Filtres as type 2, the order they
    // are added in, and attach both to the one Citaro model through Tbusoperation.
    void SetUp() override {
        BusWindowsFixture::SetUp();
        Tdata& d = data();
        addRow(d.Ttypebus, {{"TYBU_MOD", "Citaro"}});
        addRow(d.Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});
        addRow(d.Ttypeop, {{"TYOP_LIB", "Filtres"}, {"TYOP_KIL", 10000}});
        for (int t : {1, 2}) addRow(d.Tbusoperation, {{"BOP_TYBUID", 1}, {"BOP_TYOPID", t}});
        addRow(d.Tbus, {{"BUS_NUMPL", "1-AAA-001"}, {"BUS_NUMID", "FL-1"}, {"BUS_TYBUID", 1}});
        addRow(d.Tbus, {{"BUS_NUMPL", "1-BBB-002"}, {"BUS_NUMID", "FL-2"}, {"BUS_TYBUID", 1}});
        // Readings are dated the day before "today", so every date in kAll counts from 14/06. Bus
        // 1 climbs 3000 km in 30 days and bus 2 climbs 1000 km in 10 days, so both run at 100 km a
        // day. The January reading is the first of bus 2 and is where its Filtres are counted
        // from: 19800 + 10000 = 29800.
        const QDate y(2026, 6, 14);
        for (const auto& [bus, day, km] : {std::tuple{1, y, 100500},
                                           {1, y.addDays(-30), 97500},
                                           {2, y, 30000},
                                           {2, y.addDays(-10), 29000},
                                           {2, QDate(2026, 1, 10), 19800}})
            addRow(d.Tkm, {{"KM_BUS_ID", bus}, {"KM_DATE", day}, {"KM_KM", km}});
        // Each visit is one maintenance row with a single operation. The operation takes the
        // ENT_ID of the row just added, so the visit row has to be added before its operation.
        auto visit = [&](int bus, double km, int type) {
            addRow(d.Tentretien, {{"ENT_BUS_ID", bus}, {"ENT_KMREEL", km}});
            addRow(d.Toperation, {{"OP_ENT_ID", d.Tentretien.fieldByName("ENT_ID").value()},
                                  {"OP_TYOP_ID", type}});
        };
        // Worked example: the Vidange of bus 1 at 87000 is due at 87000 + 15000 = 102000. That is
        // 1500 km past 100500, which at 100 km a day is 15 days after 14/06, so 29/06, 14 days
        // from today.
        visit(1, 87000, 1);
        visit(1, 90000, 2);
        // The Vidange of bus 2 at 12000 is due at 27000, 3000 km behind 30000. That is 30 days
        // before 14/06, so 15/05, -31 from today. Bus 2 gets no Filtres visit, hence its "jamais
        // faite" row.
        visit(2, 12000, 1);
        // The inspection is driven by date: its limit of 20/06/2026 is 5 days off, and its done
        // date fills the "Dernière fois" column.
        addRow(d.Tcontrole, {{"CONT_BUSID", 2},
                             {"CONT_DTRE", QDate(2025, 6, 20)},
                             {"CONT_DTLI", QDate(2026, 6, 20)}});
        // Bus 1 is made current before any window opens.
        d.Tbus.first();
        // The window's clock is replaced so the days left do not depend on the day the suite runs.
        due()->today = [] { return QDate(2026, 6, 15); };
    }

    TFecheances* due() { return forms().Fecheances; }

    // The rows as shown, cells joined by "|" (kilometres grouped with a
    // narrow no-break space, written here as a blank).
    QStringList rows() {
        QStringList out;
        QAbstractItemModel* m = due()->StringGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            // Every column is read through the model, so the strings are the formatted ones the
            // grid shows, dates and grouped kilometres included.
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->data(m->index(r, c)).toString().replace(QChar(0x202F), ' ');
            out << cells.join('|');
        }
        return out;
    }
    // Only the first cell's background is read; it is the one the urgency colours are checked on.
    QColor background(int row) {
        QAbstractItemModel* m = due()->StringGrid1->model();
        return m->data(m->index(row, 0), Qt::BackgroundRole).value<QColor>();
    }
    // Clicks 5 pixels into the column's header section, halfway down the header, then lets events
    // run so the sort is applied before the rows are read.
    void clickTitle(int column) {
        QHeaderView* h = due()->StringGrid1->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
        settle();
    }
};

// Each test runs once for every store listed in kBothStores.
INSTANTIATE_TEST_SUITE_P(BothStores, DueWindowTest, kBothStores, storeName);

// These are the rows under the default horizon of 30 days and 2000 km, in the window's first
// order: days left ascending (-31, -6, -3, 5, 14). Other tests name rows by their index here.
const QStringList kAll = {
    "1-BBB-002|FL-2|Citaro|Vidange|30 000|27 000|15/05/2026|-3 000|-31|km|",
    "1-AAA-001|FL-1|Citaro|Filtres|100 500|100 000|9/06/2026|-500|-6|km|",
    "1-BBB-002|FL-2|Citaro|Filtres|30 000|29 800|12/06/2026|-200|-3|km|jamais faite",
    "1-BBB-002|FL-2|Citaro|Contrôle technique|30 000||20/06/2026||5|date|20/06/2025",
    "1-AAA-001|FL-1|Citaro|Vidange|100 500|102 000|29/06/2026|1 500|14|km|",
};

TEST_P(DueWindowTest, OpensFromTheMenuMostUrgentFirstColouredWithItsLegend) {
    QStringList titles, shown, byPlate, byDays, byDaysDown;
    std::vector<QColor> colours;
    QString count;
    bool legend = false;
    // The lambda runs only while the window is shown modally, which happens when the menu entry
    // below is chosen. Its findings are kept in locals and checked after menu() returns.
    inModal(due(), [&](TForm& f) {
        EXPECT_EQ(f.windowTitle(), "Échéances");
        EXPECT_EQ(due()->SpinEditJours->value(), 30);
        EXPECT_EQ(due()->SpinEditKm->value(), 2000);
        EXPECT_EQ(QApplication::focusWidget(), due()->StringGrid1);
        QAbstractItemModel* m = due()->StringGrid1->model();
        for (int c = 0; c < m->columnCount(); ++c)
            titles << m->headerData(c, Qt::Horizontal).toString();
        shown = rows();
        for (int r = 0; r < m->rowCount(); ++r) colours.push_back(background(r));
        count = due()->LabelNombre->text();
        legend = due()->LabelDepassee->isVisible() && due()->LabelHorizon->isVisible() &&
                 due()->LabelDate->text().contains("30 derniers jours");
        clickTitle(0);  // by plate
        byPlate = rows();
        clickTitle(8);  // by days left
        byDays = rows();
        clickTitle(8);  // turned round
        byDaysDown = rows();
        click(due()->btok);
    });
    menu("Echeances1");
    EXPECT_EQ(titles, (QStringList{"Plaque", "N° d'identification", "Modèle", "Échéance",
                                   "Km actuels", "Prévue à (km)", "Date prévue", "Reste (km)",
                                   "Reste (jours)", "Selon", "Dernière fois"}));
    EXPECT_EQ(shown, kAll);
    // The three overdue rows take the past colour. The inspection (5 days) and the Vidange (14
    // days, 1500 km) fall inside the horizon and take the soon colour.
    const QColor past = TFecheances::pastColour(), soon = TFecheances::soonColour();
    EXPECT_EQ(colours, (std::vector<QColor>{past, past, past, soon, soon}));
    EXPECT_NE(past, soon);
    // Five rows spread over the two buses.
    EXPECT_EQ(count, "5 échéances, 2 bus");
    EXPECT_TRUE(legend);
    // Equal plates keep their order of urgency.
    EXPECT_EQ(byPlate, (QStringList{kAll[1], kAll[4], kAll[0], kAll[2], kAll[3]}));
    // Days left by value (-31 before -6).
    EXPECT_EQ(byDays, (QStringList{kAll[0], kAll[1], kAll[2], kAll[3], kAll[4]}));
    // A second click on the same title reverses the order, putting the Vidange at 14 days first.
    EXPECT_EQ(byDaysDown, (QStringList{kAll[4], kAll[3], kAll[2], kAll[1], kAll[0]}));
    // No message box was shown during the whole visit.
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(DueWindowTest, TheHorizonTypedOrSteppedPicksTheRows) {
    QStringList none, kmOnly, daysOnly, all;
    inModal(due(), [&](TForm&) {
        // Typed figures count on Enter.
        type(due()->SpinEditJours, "");
        key(Qt::Key_A, Qt::ControlModifier);
        typeHere("0");
        key(Qt::Key_Return);
        type(due()->SpinEditKm, "");
        key(Qt::Key_A, Qt::ControlModifier);
        typeHere("0");
        key(Qt::Key_Return);
        // With 0 days and 0 km only the three overdue rows remain: a row already past is kept
        // whatever the horizon.
        none = rows();
        // 1500 km: the Vidange of 1-AAA-001.
        key(Qt::Key_A, Qt::ControlModifier);
        typeHere("1500");
        key(Qt::Key_Return);
        kmOnly = rows();
        // The km horizon goes back to 0 so that the next rows depend on days alone.
        due()->SpinEditKm->setValue(0);
        // Five steps up: five days, the inspection.
        due()->SpinEditJours->setFocus();
        // Each Up step adds one day, 0 to 5. That reaches the inspection's 5 days but not the
        // Vidange's 14.
        for (int i = 0; i < 5; ++i) key(Qt::Key_Up);
        daysOnly = rows();
        // Values set without Return also recompute the rows, as the full list in `all` shows.
        due()->SpinEditJours->setValue(30);
        due()->SpinEditKm->setValue(2000);
        all = rows();
        click(due()->btok);
    });
    menu("Echeances1");
    const QStringList past = kAll.mid(0, 3);
    EXPECT_EQ(none, past);
    EXPECT_EQ(kmOnly, past + QStringList{kAll[4]});
    EXPECT_EQ(daysOnly, past + QStringList{kAll[3]});
    EXPECT_EQ(all, kAll);
}

// A morning's work: the rows of one model or one bus, the types never done
// hidden.
TEST_P(DueWindowTest, FiltersByBusOrModelAndHidesTheNeverDone) {
    QStringList entries, oneBus, oneModel, noNever, reset;
    inModal(due(), [&](TForm&) {
        // With 5 days and 0 km, kAll[0] to kAll[3] are kept, so the filters below act on rows of
        // both buses.
        due()->SpinEditJours->setValue(5);
        due()->SpinEditKm->setValue(0);
        for (int k = 0; k < due()->ComboFiltre->count(); ++k)
            entries << due()->ComboFiltre->itemText(k);
        // Choosing a plate keeps only that bus's rows; for 1-BBB-002 these are kAll[0], kAll[2]
        // and kAll[3].
        due()->ComboFiltre->setCurrentIndex(due()->ComboFiltre->findText("1-BBB-002"));
        settle();
        oneBus = rows();
        // The model entry keeps both buses, since they share the Citaro model.
        due()->ComboFiltre->setCurrentIndex(due()->ComboFiltre->findText("Modèle : Citaro"));
        settle();
        oneModel = rows();
        // CheckJamais hides kAll[2], the only "jamais faite" row, and a second click brings it
        // back.
        click(due()->CheckJamais);
        noNever = rows();
        click(due()->CheckJamais);
        // Index 0 is "Toute la flotte". With the horizon back at its defaults the rows return to
        // kAll, so the filters leave nothing behind.
        due()->ComboFiltre->setCurrentIndex(0);
        due()->SpinEditJours->setValue(30);
        due()->SpinEditKm->setValue(2000);
        reset = rows();
        click(due()->btok);
    });
    menu("Echeances1");
    EXPECT_EQ(entries,
              (QStringList{"Toute la flotte", "Modèle : Citaro", "1-AAA-001", "1-BBB-002"}));
    // 5 days, 0 km: the past rows and the inspection in 5 days.
    EXPECT_EQ(oneBus, (QStringList{kAll[0], kAll[2], kAll[3]}));
    EXPECT_EQ(oneModel, kAll.mid(0, 4));
    EXPECT_EQ(noNever, (QStringList{kAll[0], kAll[1], kAll[3]}));
    EXPECT_EQ(reset, kAll);
}

TEST_P(DueWindowTest, TheHorizonAndTheSortComeBackAtTheNextOpening) {
    inModal(due(), [&](TForm&) {
        // 0 days and 1500 km keep the three overdue rows plus the Vidange of 1-AAA-001.
        due()->SpinEditJours->setValue(0);
        due()->SpinEditKm->setValue(1500);
        // The first click on Échéance sorts ascending and the second descending; that is the state
        // expected at the next opening.
        clickTitle(3);  // by operation, A to Z
        clickTitle(3);  // Z to A
        // Escape closes the window, wherever the focus is.
        due()->SpinEditKm->setFocus();
        // The window is left by Escape rather than btok, and the values still come back below, so
        // they are kept whichever way it closes.
        key(Qt::Key_Escape);
        EXPECT_FALSE(due()->isVisible());
    });
    menu("Echeances1");
    int days = -1, km = -1, column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    QStringList shown;
    inModal(due(), [&](TForm&) {
        // The second opening only reads the restored horizon, sort indicator and rows.
        days = due()->SpinEditJours->value();
        km = due()->SpinEditKm->value();
        column = due()->StringGrid1->horizontalHeader()->sortIndicatorSection();
        order = due()->StringGrid1->horizontalHeader()->sortIndicatorOrder();
        shown = rows();
        click(due()->btok);
    });
    menu("Echeances1");
    EXPECT_EQ(days, 0);
    EXPECT_EQ(km, 1500);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(order, Qt::DescendingOrder);
    QStringList operations;
    // Section 3 of each joined row is the Échéance cell.
    for (const QString& r : shown) operations << r.section('|', 3, 3);
    EXPECT_EQ(operations, (QStringList{"Vidange", "Vidange", "Filtres", "Filtres"}));
}

TEST_P(DueWindowTest, ADoubleClickOpensTheCardOfTheRowsBus) {
    QString cardPlate;
    QStringList after;
    inModal(due(), [&](TForm&) {
        // The card's handler is registered before the double click so that it runs when the card
        // opens modally. It records the plate shown and cancels.
        inModal(forms().Ffichebusdetail, [&](TForm&) {
            cardPlate = forms().Ffichebusdetail->DBEdit2->text();
            click(forms().Ffichebusdetail->btannuler);
        });
        QTableView* g = due()->StringGrid1;
        // Row 1 in the default order is the Filtres of 1-AAA-001. A single click selects the row
        // before the double click.
        const QRect cell = g->visualRect(g->model()->index(1, 3));  // 1-AAA-001 Filtres
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        settle();
        after = rows();
        click(due()->btok);
    });
    menu("Echeances1");
    EXPECT_EQ(cardPlate, "1-AAA-001");
    // The rows are compared with kAll again after the card closes, which checks that they were
    // computed again.
    EXPECT_EQ(after, kAll) << "computed again when the card closed";
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(DueWindowTest, PrintsOneWorkshopSheetPerBusInTheListsOrder) {
    const QString path = tmp_.filePath("fiches.pdf");
    int pages = 0;
    inModal(due(), [&](TForm&) {
        // printToPdf presses btimprimer and reports the pages printed: one page for each bus in
        // the list.
        pages = printToPdf(due()->btimprimer, path);
        click(due()->btok);
    });
    menu("Echeances1");
    EXPECT_EQ(pages, 2);
    ASSERT_EQ(pdfPages(path), 2);
    // The first bus in the list first, its items in the list's order.
    const QString first = pdfText(path, 1, 1), second = pdfText(path, 2, 2);
    for (const QString& page : {first, second}) {
        EXPECT_TRUE(page.contains("Fiche atelier"));
        EXPECT_TRUE(page.contains("Modèle : Citaro"));
        EXPECT_TRUE(page.contains("Date : 15/06/2026"));
        // The horizon line repeats the spinbox defaults, 30 days and 2000 km.
        EXPECT_TRUE(page.contains("Horizon : 30 jours ou 2 000 km"));
        EXPECT_TRUE(page.contains("Signature"));
    }
    EXPECT_TRUE(first.contains("Bus : 1-BBB-002 — FL-2")) << first.toStdString();
    // The mileage and its date come from the bus's latest reading, on 14/06.
    EXPECT_TRUE(first.contains("Kilométrage : 30 000 km (relevé du 14/06/2026)"));
    EXPECT_TRUE(hasLine(first, {"Vidange", "En retard", "27 000", "15/05/2026", "-3 000", "-31"}))
        << first.toStdString();
    // Figures, dates, what drives each and "jamais faite" whole on their line.
    EXPECT_TRUE(hasLine(first, {"Filtres", "En retard", "29 800", "12/06/2026", "-200", "-3", "km",
                                "jamais faite"}))
        << first.toStdString();
    EXPECT_TRUE(
        hasLine(first, {"Contrôle technique", "À faire", "20/06/2026", "5", "date", "20/06/2025"}));
    // Within a page the items follow the list: Vidange (-31) comes before Filtres (-3).
    EXPECT_LT(first.indexOf("Vidange"), first.indexOf("Filtres"));
    EXPECT_FALSE(first.contains("1-AAA-001"));
    EXPECT_TRUE(second.contains("Bus : 1-AAA-001 — FL-1"));
    EXPECT_TRUE(
        hasLine(second, {"Filtres", "En retard", "100 000", "9/06/2026", "-500", "-6", "km"}));
    EXPECT_TRUE(hasLine(second, {"Vidange", "À faire", "102 000", "29/06/2026", "1 500", "14"}));
    EXPECT_FALSE(second.contains("1-BBB-002"));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(DueWindowTest, ThePopupMenuPrintsTheSheetsOfTheSelectedRowsBuses) {
    const QString path = tmp_.filePath("selection.pdf");
    int pages = 0;
    bool popup = false;
    QStringList entries;
    inModal(due(), [&](TForm&) {
        QTableView* g = due()->StringGrid1;
        // A click on a row of 1-AAA-001, a right click for the menu.
        const QRect cell = g->visualRect(g->model()->index(4, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        emit g->customContextMenuRequested(cell.center());
        settle();
        popup = due()->PopupMenu1->isVisible();
        for (QAction* a : due()->PopupMenu1->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The menu is closed before printing, so the action is triggered with the selection set by
        // the click.
        due()->PopupMenu1->close();
        // The sheet covers the selected row's bus, not only that row: it lists both the Filtres
        // and the Vidange of 1-AAA-001.
        pages = printToPdf([&] { due()->FichesSelection1->trigger(); }, path);
        // Nothing selected: the box says so.
        g->clearSelection();
        due()->FichesSelection1->trigger();
        settle();
        click(due()->btok);
    });
    menu("Echeances1");
    EXPECT_TRUE(popup);
    // The window's entry first, then the entries of every list.
    EXPECT_EQ(entries, (QStringList{"Imprimer les fiches des bus sélectionnés", "-", "Copier",
                                    "Exporter en CSV…", "Imprimer la liste"}));
    EXPECT_EQ(pages, 1);
    const QString text = pdfText(path);
    EXPECT_TRUE(text.contains("Bus : 1-AAA-001 — FL-1"));
    EXPECT_TRUE(hasLine(text, {"Filtres", "En retard"}));
    EXPECT_TRUE(hasLine(text, {"Vidange", "À faire"}));
    EXPECT_FALSE(text.contains("1-BBB-002"));
    EXPECT_EQ(boxes_.messages(), QStringList{"Aucune ligne n'est sélectionnée"});
}

// The list written out for a spreadsheet: figures without grouping and with
// a decimal comma, dates and "jamais faite" as shown, in the order sorted.
TEST_P(DueWindowTest, TheListsCsvHoldsTheFiguresAsNumbersInTheOrderShown) {
    const QString path = tmp_.filePath("echeances.csv");
    bool written = false;
    inModal(due(), [&](TForm&) {
        // Sorting by km left shows that the CSV follows the sorted order: -3000, -500, -200, 1500,
        // then the inspection, which has no km, last.
        clickTitle(kDueKmLeft);
        // The ListMenu is found as a child of the grid; if none exists, written stays false.
        auto* menu = due()->StringGrid1->findChild<ListMenu*>();
        written = menu && menu->writeCsv(path);
        click(due()->btok);
    });
    menu("Echeances1");
    ASSERT_TRUE(written);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Lines end in CRLF, so splitting leaves an empty last element. The header line starts with a
    // byte order mark, and the figures carry no grouping.
    EXPECT_EQ(text.split("\r\n"),
              (QStringList{"\uFEFFPlaque;N° d'identification;Modèle;Échéance;Km actuels;"
                           "Prévue à (km);Date prévue;Reste (km);Reste (jours);Selon;Dernière fois",
                           "1-BBB-002;FL-2;Citaro;Vidange;30000;27000;15/05/2026;-3000;-31;km;",
                           "1-AAA-001;FL-1;Citaro;Filtres;100500;100000;9/06/2026;-500;-6;km;",
                           "1-BBB-002;FL-2;Citaro;Filtres;30000;29800;12/06/2026;-200;-3;km;"
                           "jamais faite",
                           "1-AAA-001;FL-1;Citaro;Vidange;100500;102000;29/06/2026;1500;14;km;",
                           "1-BBB-002;FL-2;Citaro;Contrôle technique;30000;;20/06/2026;;5;date;"
                           "20/06/2025",
                           ""}));
}

}  // namespace
