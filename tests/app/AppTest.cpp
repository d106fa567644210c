/*
 * Drives the whole application end to end over real table files. AppFixture creates empty tables
 * in a temporary directory. start() builds an Application with scripted message boxes and waits
 * until the main window has activated once and finished its overview; fillFleet() and grid() then
 * feed and read that overview. The tests check window creation and titles, the menu, activation
 * failures, the overview's texts, colours and tooltips, navigation by double-click, help, geometry
 * and quitting. The command-line tests run the built programs as separate processes without a
 * display and compare their help with the manual pages.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/HelpWindow.h"
#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "support/QtPrinters.h"
#include "support/ScriptedBoxes.h"
#include "support/StoredRows.h"
#include "windows/bus/Uecheances.h"
#include "windows/bus/Ufichebusdetail.h"
#include "windows/mileage/Ulistekm.h"

using namespace corvanel;
using corvanel::test::ScriptedBoxes;

namespace {

using corvanel::test::addRow;

// An application over a fresh data set in a temporary directory, shown as at
// start-up, with boxes answered by script.
class AppFixture : public ::testing::Test {
  protected:
    // Fixed French (Belgium) conventions and a fixed date; tests build their expected dates and
    // numbers through the same conv_, so they match its formatting.
    AppFixture() : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)) {}

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        dataDir_ = tmp_.path().toStdString() + "/data";
        // Every test starts from freshly created, empty tables under the temporary directory,
        // which is removed with the fixture.
        createTables(dbase::Env::posix(), dataDir_);
    }

    // Creates the application and lets the main window activate.
    void start() {
        app_ = std::make_unique<Application>(dbase::Env::posix(), dataDir_, boxes_, conv_);
        app_->Fprinc().ShowMain();
        // QTRY_VERIFY keeps processing events until the condition holds or its timeout ends; an
        // activation count other than exactly one fails.
        QTRY_VERIFY(app_->Fprinc().activations() == 1);
        // The tables open and the overview is computed once the window is painted.
        QTRY_VERIFY(!app_->Fprinc().overviewPending());
    }

    Tdata& data() { return app_->data(); }
    TFprinc& princ() { return app_->Fprinc(); }

    // Two buses of one model with inspections, readings, visits and operation
    // types giving every case of the overview's columns.
    void fillFleet() {
        Tdata& d = data();
        // The model gets id 1, which both buses reference through BUS_TYBUID.
        addRow(d.Ttypebus, {{"TYBU_MOD", "Van Hool A330"}});  // model 1
        addRow(d.Tbus, {{"BUS_NUMPL", "1-AAA-111"}, {"BUS_NUMID", "N1"}, {"BUS_TYBUID", 1}});
        addRow(d.Tbus, {{"BUS_NUMPL", "2-BBB-222"}, {"BUS_NUMID", "N2"}, {"BUS_TYBUID", 1}});
        // Operation types: 1 oil change every 15000 km, 2 brakes every 40000 km,
        // 3 inspection without interval, 4 not linked to the model.
        addRow(d.Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});
        addRow(d.Ttypeop, {{"TYOP_LIB", "Freins"}, {"TYOP_KIL", 40000}});
        addRow(d.Ttypeop, {{"TYOP_LIB", "Visite"}});
        addRow(d.Ttypeop, {{"TYOP_LIB", "Climatisation"}, {"TYOP_KIL", 1}});
        // Links operation types 3, 2 and 1 to model 1, in reverse id order; type 4 gets no link.
        for (int t : {3, 2, 1}) addRow(d.Tbusoperation, {{"BOP_TYBUID", 1}, {"BOP_TYOPID", t}});
        // Bus 1: inspections in 2025 and 2026 (the later recorded first), the
        // latest with a limit date already past.
        addRow(d.Tcontrole, {{"CONT_DTRE", QDate(2026, 3, 2)},
                             {"CONT_DTLI", QDate(2026, 1, 1)},
                             {"CONT_BUSID", 1}});
        // Recorded second but dated earlier: the overview must pick the inspection of 2026-03-02
        // by its date, and that inspection's limit of 2026-01-01 is what marks it overdue.
        addRow(d.Tcontrole, {{"CONT_DTRE", QDate(2025, 3, 1)},
                             {"CONT_DTLI", QDate(2026, 3, 1)},
                             {"CONT_BUSID", 1}});
        // Bus 1: readings on three days, the latest without kilometres typed.
        addRow(d.Tkm, {{"KM_DATE", QDate(2026, 6, 13)}, {"KM_BUS_ID", 1}, {"KM_KM", 100000}});
        // Dated the 15th but stored without kilometres, and followed by a reading of the 14th: bus
        // 1's reading cell stays empty and its tooltip reports 100500.5 km of the 14th.
        addRow(d.Tkm, {{"KM_DATE", QDate(2026, 6, 15)}, {"KM_BUS_ID", 1}});
        addRow(d.Tkm, {{"KM_DATE", QDate(2026, 6, 14)}, {"KM_BUS_ID", 1}, {"KM_KM", 100500.5}});
        addRow(d.Tkm, {{"KM_DATE", QDate(2026, 6, 14)}, {"KM_BUS_ID", 2}, {"KM_KM", 30000}});
        // Bus 1: oil change done at 90000 km (due at 105000: 4499.5 left), brakes
        // at 70000 (due 110000). Bus 2: brakes never done (counted from its
        // first reading, 30000 km: 40000 left), oil change done at 10000 (due
        // 25000: 5000 km overdue).
        addRow(d.Tentretien, {{"ENT_BUS_ID", 1}, {"ENT_KMREEL", 90000}});
        addRow(d.Tentretien, {{"ENT_BUS_ID", 1}, {"ENT_KMREEL", 70000}});
        // For bus 2 at 30000 km: oil change due at 10000 + 15000 = 25000, already 5000 km past;
        // brakes due at 30000 + 40000 = 70000; so Vidange again, overdue.
        addRow(d.Tentretien, {{"ENT_BUS_ID", 2}, {"ENT_KMREEL", 10000}});
        // Each operation row ties an upkeep record (ids 1 to 3, in insertion order) to the
        // operation type it covered.
        addRow(d.Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 1}});
        addRow(d.Toperation, {{"OP_ENT_ID", 2}, {"OP_TYOP_ID", 2}});
        addRow(d.Toperation, {{"OP_ENT_ID", 3}, {"OP_TYOP_ID", 1}});
    }

    // The grid's texts, row by row, every row included.
    std::vector<std::vector<QString>> grid() {
        std::vector<std::vector<QString>> out;
        QTableWidget* g = princ().StringGrid1;
        for (int r = 0; r < g->rowCount(); ++r) {
            std::vector<QString> row;
            for (int c = 0; c < g->columnCount(); ++c)
                row.push_back(g->item(r, c) ? g->item(r, c)->text() : QString());
            out.push_back(row);
        }
        return out;
    }

    QTemporaryDir tmp_;
    std::string dataDir_;
    ScriptedBoxes boxes_;
    Conversions conv_;
    std::unique_ptr<Application> app_;
};

}  // namespace

TEST_F(AppFixture, CreatesTheWindowsAndTheDataModuleOnceInOrder) {
    app_ = std::make_unique<Application>(dbase::Env::posix(), dataDir_, boxes_, conv_);
    // Only construction runs here, without start(): the creation order is fixed, and no table
    // opens and no window shows until the main window is shown.
    EXPECT_EQ(app_->creationOrder(), (QStringList{"Fprinc",
                                                  "Flistebus",
                                                  "Flisteanalyse",
                                                  "Farticle",
                                                  "Fheader",
                                                  "Flistetypeoperation",
                                                  "Flistekm",
                                                  "Flistetypebus",
                                                  "Fdetailcommande",
                                                  "Flisteentretien",
                                                  "data",
                                                  "Ffichebusdetail",
                                                  "flistecontrole",
                                                  "Flisteoperationmodele",
                                                  "Flisteoperationpourentretien",
                                                  "Fdetailoperationpourentretien",
                                                  "FficheArticle",
                                                  "Flistepro",
                                                  "Fcp",
                                                  "Flistefou",
                                                  "Ffichefou",
                                                  "Fcommandenonlivree",
                                                  "Fhistoriquebus",

                                                  "Fecheances"}));
    for (TTable* t : app_->data().tables()) EXPECT_FALSE(t->active()) << t->name().toStdString();
    EXPECT_FALSE(princ().isVisible());
}

TEST_F(AppFixture, MainWindowActivatesOnceOpeningEveryTableAndMovesTo200) {
    start();
    EXPECT_EQ(princ().windowTitle(), "Menu Principal");
    // Activation moves the main window to 200,200; the checks below show it does so on the first
    // activation only.
    EXPECT_EQ(princ().pos(), QPoint(200, 200));
    for (TTable* t : data().tables()) EXPECT_TRUE(t->active()) << t->name().toStdString();
    // Moving the window, then coming back from a box, leaves it where it was.
    princ().move(300, 310);
    boxes_.answer(BoxAnswer::No);
    boxes_.confirm("?", ConfirmStyle::YesDefaultEscapeNo);
    // qWait lets pending events run, so a second activation would show up before the checks.
    QTest::qWait(1);
    EXPECT_EQ(princ().pos(), QPoint(300, 310));
    EXPECT_EQ(princ().activations(), 1);
    EXPECT_TRUE(boxes_.errors().isEmpty());
}

TEST_F(AppFixture, EachTitleBarShowsTheWindowsCaptionAlone) {
    const QString savedName = QCoreApplication::applicationName();
    nameApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), "Corvanel");
    // Platforms that append a display name to titles append the one set
    // explicitly; without one, the display name follows the application's name.
    QCoreApplication::setApplicationName("sans nom affiché");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "sans nom affiché")
        << "a display name is set: title bars would read \"Flistebus — Corvanel\"";
    // The saved name is restored so later tests in the same process see the name they started
    // with.
    QCoreApplication::setApplicationName(savedName);

    start();
    const std::pair<const char*, const char*> captions[] = {
        {"Fprinc", "Menu Principal"},
        {"Flistebus", "Flistebus"},
        {"Ffichebusdetail", "Fiche Bus detail"},
        {"Flisteanalyse", "Fiche analyse"},
        {"flistecontrole", "Controle technique"},
        {"Flisteentretien", "Flisteentretien"},
        {"Flisteoperationpourentretien", "Flisteoperationpourentretien"},
        {"Fdetailoperationpourentretien", "Fdetailoperationpourentretien"},
        {"Flistekm", "Flistekm"},
        {"Flistetypebus", "Flistetypebus"},
        {"Flistetypeoperation", "Flistetypeoperation"},
        {"Flisteoperationmodele", "Type operation par modele"},
        {"Farticle", "Farticle"},
        {"FficheArticle", "FficheArticle"},
        {"Flistefou", "Flistefou"},
        {"Ffichefou", "Ffichefou"},
        {"Fcp", "Fcp"},
        {"Flistepro", "Flistepro"},
        {"Fheader", "Fheader"},
        {"Fdetailcommande", "Fdetailcommande"},
    };
    for (const auto& [name, caption] : captions) {
        QWidget* window = nullptr;
        // Windows are matched by object name among all top-level widgets; ASSERT_NE stops the test
        // if one is missing.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name) window = w;
        ASSERT_NE(window, nullptr) << name;
        EXPECT_EQ(window->windowTitle(), caption) << name;
    }
}

TEST_F(AppFixture, MenuIsAsListed) {
    start();
    QStringList items;
    for (QAction* top : princ().MainMenu1->actions()) {
        items << top->text();
        if (top->menu())
            for (QAction* a : top->menu()->actions()) items << "  " + a->text();
    }
    EXPECT_EQ(items,
              (QStringList{"&Fichier", "  &Quitter", "&Table de base", "  &Type de bus",
                           "  Type operation", "  &Article", "  &Cp ville", "  &Propriétaire",
                           "  &Fournisseur", "&Gestion des bus", "  &Recherche Bus", "  É&chéances",
                           "Encodage des km", "&Gestion des commandes", "  Liste des commandes",
                           "  commande non livree", "&Aide", "  &Manuel d'utilisation",
                           "  À &propos de Corvanel"}));
}

TEST_F(AppFixture, ATableThatCannotBeOpenedStopsActivationThere) {
    // std::remove returns 0 only when the file was deleted, so the Tkm table file is surely gone.
    ASSERT_EQ(std::remove((dataDir_ + "/t_km.DBF").c_str()), 0);
    start();
    ASSERT_EQ(boxes_.errors().size(), 1);
    EXPECT_TRUE(boxes_.errors()[0].startsWith("Tkm: ")) << boxes_.errors()[0].toStdString();
    Tdata& d = data();
    // Tables opened before Tkm stay open; Tkm and the tables checked after it are not opened, and
    // the grid shows only its empty row.
    for (TTable* t : {&d.Tanalyse, &d.Tarticle, &d.Tbus, &d.Theader}) EXPECT_TRUE(t->active());
    for (TTable* t : {&d.Tkm, &d.Toperation, &d.Tproprietaire, &d.Ttypebus, &d.Ttypeop, &d.Ttempo})
        EXPECT_FALSE(t->active()) << t->name().toStdString();
    EXPECT_EQ(grid(), (std::vector<std::vector<QString>>{{"", "", "", "", "", ""}}));
}

TEST_F(AppFixture, OverviewShowsFallbacksAndEmptiesOnRecomputation) {
    start();
    EXPECT_EQ(grid().size(), 1u);  // no bus: one empty row
    Tdata& d = data();
    addRow(d.Tbus, {{"BUS_NUMPL", "1-ABC-001"}, {"BUS_NUMID", "ID1"}});
    // Both buses share a plate; the first has no model and the second points to model 3, which
    // does not exist, so each row gets every fallback text.
    addRow(d.Tbus, {{"BUS_NUMPL", "1-ABC-001"}, {"BUS_NUMID", "ID2"}, {"BUS_TYBUID", 3}});
    princ().CalculEntretienControle();
    EXPECT_EQ(grid(), (std::vector<std::vector<QString>>{
                          {"1-ABC-001", "ID1", "pas trouve modele", "pas trouve date controle",
                           "pas trouve km du jour", "pas trouve operation"},
                          {"1-ABC-001", "ID2", "pas trouve modele", "pas trouve date controle",
                           "pas trouve km du jour", "pas trouve operation"},
                          {"", "", "", "", "", ""}}));
    // Deleting the buses and recomputing leaves one empty row, nothing else.
    for (int i = 0; i < 2; ++i) {
        // Each deletion asks for confirmation, so a Yes is scripted before every deleteRecord().
        boxes_.answer(BoxAnswer::Yes);
        d.Tbus.first();
        d.Tbus.deleteRecord();
    }
    princ().CalculEntretienControle();
    EXPECT_EQ(grid(), (std::vector<std::vector<QString>>{{"", "", "", "", "", ""}}));
}

TEST_F(AppFixture, OverviewShowsLatestInspectionLatestReadingAndNextOperationDue) {
    start();
    fillFleet();
    Tdata& d = data();
    d.Tbus.first();
    // The bus cursor is left on bus 2 to check, at the end, that computing the overview does not
    // move it.
    d.Tbus.next();  // the user's selection: bus 2

    princ().CalculEntretienControle();
    auto g = grid();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0], (std::vector<QString>{"1-AAA-111", "N1", "Van Hool A330",
                                          conv_.formatDate(QDate(2026, 3, 2)), "", "Vidange"}));
    EXPECT_EQ(g[1], (std::vector<QString>{"2-BBB-222", "N2", "Van Hool A330",
                                          "pas trouve date controle", "30000", "Vidange"}));
    const auto& rows = princ().overview();
    // Bus 1's latest inspection limit, 2026-01-01, is past; bus 2 is 5000 km beyond its oil
    // change, hence DueState::Past.
    EXPECT_TRUE(rows[0].inspectionOverdue);
    EXPECT_NE(rows[0].operationState, DueState::Past);
    EXPECT_EQ(rows[1].operationState, DueState::Past);
    EXPECT_EQ(princ().StringGrid1->item(0, 3)->background().color(),
              TFprinc::overdueInspectionColour());
    EXPECT_EQ(princ().StringGrid1->item(1, 5)->background().color(),
              TFprinc::operationColour(DueState::Past));
    // The overview and the deadlines window must show an overdue operation in the same colour.
    EXPECT_EQ(TFprinc::operationColour(DueState::Past), TFecheances::pastColour());
    // Tooltips explain the colours and say what drives the operation; a
    // text the column cuts is shown whole.
    EXPECT_EQ(princ().cellToolTip(0, 3),
              "Contrôle dépassé depuis le " + conv_.formatDate(QDate(2026, 1, 1)));
    const QString late = "Dépassée de " + conv_.formatGrouped(5000) + " km";
    EXPECT_EQ(princ().cellToolTip(1, 5), late);
    EXPECT_EQ(princ().cellToolTip(0, 5), "Dans " + conv_.formatGrouped(4499.5) + " km (vers le " +
                                             conv_.formatDate(QDate(2026, 6, 23)) + ")");
    EXPECT_EQ(princ().cellToolTip(0, 0), "");
    // A 20-pixel column cannot show the model name, so the cell's tooltip gives the whole text.
    princ().StringGrid1->setColumnWidth(2, 20);
    EXPECT_EQ(princ().cellToolTip(0, 2), "Van Hool A330");
    // (The last column stretches to the grid's width: narrowed by hand.)
    princ().StringGrid1->horizontalHeader()->setStretchLastSection(false);
    princ().StringGrid1->setColumnWidth(5, 10);
    // Once cut, the operation text comes first, and the explanation follows on its own line.
    EXPECT_EQ(princ().cellToolTip(1, 5), "Vidange\n" + late);
    EXPECT_EQ(princ().cellToolTip(2, 0), "");  // the empty last row
    // The bus list keeps its selection.
    EXPECT_EQ(d.Tbus.fieldByName("BUS_ID").asInteger(), 2);
    // Computing twice gives the same grid.
    princ().CalculEntretienControle();
    // Recomputing replaces the rows rather than adding to them: the grid is identical, empty last
    // row included.
    EXPECT_EQ(grid(), g);
}

TEST_F(AppFixture, DoubleClickSelectsTheBusOfTheRow) {
    start();
    Tdata& d = data();
    for (const char* plate : {"P1", "P2", "P3"}) addRow(d.Tbus, {{"BUS_NUMPL", plate}});
    princ().CalculEntretienControle();
    // The cursor is moved away from the chosen row's bus, so the double-click has to move it to
    // P1.
    d.Tbus.last();
    QTableWidget* g = princ().StringGrid1;
    g->setCurrentCell(0, 1);
    QString shown;
    // The queued action runs while the detail card is shown modally; it records which bus the card
    // shows and closes it, so the double-click returns.
    app_->forms().Ffichebusdetail->queueModalAction([&](TForm& card) {
        shown = d.Tbus.fieldByName("BUS_NUMPL").asString();
        card.Close();
    });
    princ().StringGrid1DblClick();
    EXPECT_EQ(shown, "P1");
    EXPECT_EQ(d.Tbus.fieldByName("BUS_NUMPL").asString(), "P1");
}

TEST_F(AppFixture, TheOverviewNamesItsColumnsAndSizesThemToTheirTexts) {
    start();
    fillFleet();
    princ().CalculEntretienControle();
    QTableWidget* g = princ().StringGrid1;
    QHeaderView* header = g->horizontalHeader();
    // The titles are in the header, which is no row: row 0 is the first bus.
    EXPECT_TRUE(header->isVisibleTo(&princ()));
    QStringList titles;
    for (int c = 0; c < g->columnCount(); ++c) titles << g->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles, overviewColumnTitles());
    EXPECT_EQ(g->item(0, 0)->text(), "1-AAA-111");
    EXPECT_EQ(g->rowCount(), 3);
    // Each column shows its whole title and texts; the last takes the rest.
    for (int c = 0; c + 1 < g->columnCount(); ++c) {
        SCOPED_TRACE(c);
        int widest = g->fontMetrics().horizontalAdvance(titles[c]);
        // Only rows 0 and 1 hold texts; row 2 is the empty row.
        for (int r = 0; r < 2; ++r)
            widest = std::max(widest, g->fontMetrics().horizontalAdvance(g->item(r, c)->text()));
        EXPECT_GT(g->columnWidth(c), widest);
        // A tooltip without a line break means no text of the row is cut. Column 4 of row 0
        // carries its reading explanation, so column 0 is checked in its place.
        EXPECT_EQ(princ().cellToolTip(0, c == 4 ? 0 : c).contains("\n"), false);
    }
    EXPECT_TRUE(header->stretchLastSection());
    // The reading cell left empty by a reading without kilometres (the 15th)
    // tells the latest one with kilometres (the 14th).
    EXPECT_EQ(g->item(0, 4)->text(), "");
    EXPECT_EQ(princ().cellToolTip(0, 4),
              QString("Kilomètres pas encore saisis ; dernier relevé 100") + QChar(0x202F) +
                  "500,5 km le 14/06/2026");
    EXPECT_EQ(princ().cellToolTip(1, 4), "");
    // A width the user gives stays through computations.
    g->setColumnWidth(2, 333);
    princ().CalculEntretienControle();
    // Recomputing keeps a width set by hand instead of sizing the column to its texts again.
    EXPECT_EQ(g->columnWidth(2), 333);
}

TEST_F(AppFixture, TheOverviewFindsTheBusOfARowByItsIdentifier) {
    start();
    Tdata& d = data();
    for (const char* plate : {"P1", "P2", "P3"}) addRow(d.Tbus, {{"BUS_NUMPL", plate}});
    princ().CalculEntretienControle();
    // Buses get identifiers 1 to 3 in insertion order, so grid row 1 holds bus 2; row 3 is past
    // the last bus and has none.
    EXPECT_EQ(princ().busAtRow(1), 2);
    EXPECT_EQ(princ().busAtRow(3), std::nullopt);  // the row after the last bus
    // Bus 2 deleted behind the overview's back: its row opens no other card.
    d.Tbus.locate("BUS_ID", QVariant(2.0));
    boxes_.answer(BoxAnswer::Yes);
    d.Tbus.deleteRecord();
    // Clearing the boxes drops the deletion's confirmation, so only the double-click's message is
    // left to check.
    boxes_.clear();
    bool cardShown = false;
    app_->forms().Ffichebusdetail->queueModalAction([&](TForm& card) {
        cardShown = true;
        card.Close();
    });
    princ().StringGrid1->setCurrentCell(1, 0);
    princ().StringGrid1DblClick();
    EXPECT_FALSE(cardShown);
    EXPECT_EQ(boxes_.messages(), QStringList{"Ce bus n'existe plus"});
    // After the failed double-click, row 1 shows P3, so the overview has been recomputed without
    // bus 2.
    EXPECT_EQ(princ().StringGrid1->item(1, 0)->text(), "P3");
    // The row now shows bus 3, and opens its card.
    princ().StringGrid1DblClick();
    EXPECT_TRUE(cardShown);
}

TEST_F(AppFixture, TheHelpMenuOpensTheManualAtTheWindowsSectionAndTellsAboutTheProgram) {
    start();
    ASSERT_FALSE(manualPath().isEmpty());
    EXPECT_EQ(princ().Manuel1->shortcut(), QKeySequence(QKeySequence::HelpContents));
    princ().findChild<QAction*>("Manuel1")->trigger();
    ASSERT_NE(princ().helpWindow(), nullptr);
    EXPECT_TRUE(princ().helpWindow()->isVisible());
    // The manual opens at the anchor named after the window it was asked from.
    EXPECT_EQ(princ().helpWindow()->browser()->source().fragment(), "Fprinc");
    // The manual has a section for every window of the program, and F1 in
    // a window opens it there.
    const QString manual = QString::fromUtf8([] {
        QFile f(manualPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    // Each window's object name must be an anchor id in the manual; data is the data module, not a
    // window, and is skipped.
    for (const QString& window : app_->creationOrder())
        if (window != "data") {
            EXPECT_TRUE(manual.contains("id=\"" + window + "\"")) << window.toStdString();
        }
    TForm* km = app_->forms().Flistekm;
    km->queueModalAction([&](TForm& w) {
        // F1 goes to the widget holding focus in the modal Flistekm window, and the help window is
        // reparented to that window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QApplication::processEvents();
        EXPECT_EQ(princ().helpWindow()->browser()->source().fragment(), "Flistekm");
        EXPECT_TRUE(princ().helpWindow()->isVisible());
        EXPECT_EQ(princ().helpWindow()->parentWidget(), &w);
        w.Close();
    });
    // This menu action opens Flistekm modally, which runs the queued action above.
    princ().findChild<QAction*>("Gestiondeskm1")->trigger();
    princ().helpWindow()->close();
    // "À propos": the version, the fleet, Qt's version, the licence.
    boxes_.clear();
    princ().findChild<QAction*>("Apropos1")->trigger();
    ASSERT_EQ(boxes_.messages().size(), 1);
    const QString about = boxes_.messages()[0];
    for (const QString& part :
         {QStringLiteral("Corvanel 0."), QStringLiteral("dossier ") + tmp_.path(),
          QStringLiteral("Qt ") + qVersion(), QStringLiteral("Licence")})
        EXPECT_TRUE(about.contains(part)) << about.toStdString() << " / " << part.toStdString();
}

TEST_F(AppFixture, TheMainWindowComesBackWhereAndAsLargeAsItWasLeft) {
    start();
    EXPECT_EQ(princ().pos(), QPoint(200, 200));
    princ().move(150, 160);
    princ().resize(1000, 700);
    // qWait lets the move and resize take effect before the geometry is read.
    QTest::qWait(1);
    const QRect left = princ().geometry();
    princ().Quitter1Click();
    // Destroying the application and starting a new one over the same data checks that the
    // geometry comes back.
    app_.reset();
    start();
    EXPECT_EQ(princ().geometry(), left);
}

TEST_F(AppFixture, QuitStoresTypedChangesAndDropsUntouchedNewRows) {
    start();
    Tdata& d = data();
    addRow(d.Tbus, {{"BUS_NUMPL", "AVANT"}});
    // The edit is left without a post, and the appended Tanalyse row is never typed into.
    d.Tbus.edit();
    d.Tbus.fieldByName("BUS_NUMPL").setAsString("APRES");
    d.Tanalyse.append();  // untouched new row
    bool quit = false;
    QObject::connect(&princ(), &TFprinc::quitRequested, [&] { quit = true; });
    princ().Quitter1Click();
    EXPECT_TRUE(quit);
    app_.reset();
    // A second Application opens the tables directly, without showing its window, to read what the
    // first one stored.
    Application again(dbase::Env::posix(), dataDir_, boxes_, conv_);
    again.data().Tbus.open();
    again.data().Tanalyse.open();
    EXPECT_EQ(again.data().Tbus.fieldByName("BUS_NUMPL").asString(), "APRES");
    EXPECT_EQ(again.data().Tanalyse.rowCount(), 0);
}

TEST_F(AppFixture, ChoosingADateFillsEdit1WithTheDateOnly) {
    start();
    princ().DateTimePicker1->setDate(QDate(2026, 2, 3));
    EXPECT_EQ(princ().Edit1->text(), conv_.formatDate(QDate(2026, 2, 3)));
    // No colon means no time of day was written into the field.
    EXPECT_FALSE(princ().Edit1->text().contains(':'));
}

// The data tool prints, for the same files, exactly the cells of the grid.
TEST_F(AppFixture, OverviewCommandPrintsTheGridsCells) {
    start();
    fillFleet();
    princ().CalculEntretienControle();
    auto g = grid();
    g.pop_back();  // the empty row after the last bus
    // The application is destroyed before the tool runs over the same data files.
    app_.reset();

    auto run = [&](QStringList args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");  // the program then reads as in French (Belgium)
        env.remove("LANG");
        env.remove("LANGUAGE");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CORVANEL_BINARY_DIR "/tools/corvanel-data"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    const QString dir = tmp_.path();
    auto [code, out, err] = run({"overview", dir});
    EXPECT_EQ(code, 0) << err.toStdString();
    QStringList lines = out.split('\n');
    // Output ends with a line break, so splitting leaves an empty last item, which is taken off
    // before the rows are compared.
    ASSERT_EQ(lines.takeLast(), "");
    ASSERT_EQ(lines.size(), int(g.size()));
    for (size_t r = 0; r < g.size(); ++r)
        EXPECT_EQ(lines[int(r)].split('\t'), QStringList(g[r].begin(), g[r].end()));

    auto [csvCode, csv, csvErr] = run({"overview", "--csv", dir});
    EXPECT_EQ(csvCode, 0) << csvErr.toStdString();
    QStringList csvLines = csv.split("\r\n");
    // With two buses: a header, two rows and the empty item after the final CRLF make four items.
    ASSERT_EQ(csvLines.size(), int(g.size()) + 2);  // header, rows, the final line break
    // Five commas make six columns in the header line, as many as the grid has.
    EXPECT_EQ(csvLines[0].count(','), 5);
    EXPECT_EQ(csvLines[2], "2-BBB-222,N2,Van Hool A330,pas trouve date controle,30000,Vidange");

    // A directory without tables gives exit code 1 and nothing on standard output, with an error
    // naming the table Tanalyse and its file.
    auto [missingCode, missingOut, missingErr] = run({"overview", dir + "/absent"});
    EXPECT_EQ(missingCode, 1);
    EXPECT_TRUE(missingOut.isEmpty());
    EXPECT_TRUE(missingErr.contains("Tanalyse: ")) << missingErr.toStdString();
    EXPECT_TRUE(missingErr.contains("t_analyse.DBF")) << missingErr.toStdString();
}

namespace {

// Runs a program of the build with `args`, without any display; returns its
// exit code, standard output and standard error.
std::tuple<int, QString, QString> runWithoutDisplay(const QString& program,
                                                    const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these variables removed, a program that tried to open a display would fail, so passing
    // shows that help and errors need none.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CORVANEL_BINARY_DIR) + program, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    // A crash reports -1 instead of an exit code, so it cannot pass for an expected code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString readSource(const char* path) {
    QFile f(QStringLiteral(CORVANEL_SOURCE_DIR "/") + QString::fromLatin1(path));
    // EXPECT rather than ASSERT: a missing file fails the test but yields empty text, so the
    // calling test goes on.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(f.readAll());
}

// The long options a help text names ("--data", "--buses").
QStringList optionsIn(const QString& help) {
    QStringList out;
    // Matches two hyphens and a lowercase letter, then lowercase letters and hyphens, e.g. --data
    // in --data <dir>; duplicates are dropped below, and the static expression is built once.
    static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    for (auto it = option.globalMatch(help); it.hasNext();) out << it.next().captured();
    out.removeDuplicates();
    return out;
}

}  // namespace

TEST(CommandLineTest, HelpVersionAndMistakesAreAnsweredWithoutADisplay) {
    struct Case {
        QStringList args;
        int code;
        const char* out;  // the beginning of standard output
        const char* err;  // a part of standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage : corvanel", ""},
        {{"-h", "--bogus"}, 0, "Usage : corvanel", ""},
        {{"--version"}, 0, "corvanel ", ""},
        {{"--bogus"}, kWrongCommandLine, "", "corvanel : option inconnue « --bogus »\nUsage :"},
        // Qt's own options are no mistake; what else the line holds still is.
        {{"-style", "fusion", "--bogus"}, kWrongCommandLine, "", "option inconnue « --bogus »"},
        {{"--data"}, kWrongCommandLine, "", "dossier manquant après --data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto [code, out, err] = runWithoutDisplay("/app/corvanel", c.args);
        EXPECT_EQ(code, c.code) << err.toStdString();
        if (*c.out)
            EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.out))) << out.toStdString();
        else
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
    }
    // Qt's options are taken out before the line is read, with their values.
    EXPECT_EQ(withoutQtOptions({"-platform", "xcb", "--data", "d", "-style=fusion", "-reverse",
                                "--stylesheet", "a.qss", "--bogus"}),
              (QStringList{"--data", "d", "--bogus"}));
}

TEST(CommandLineTest, EveryDataToolCommandAnswersHelpAndTheManualPagesNameEveryOption) {
    auto [code, usage, err] = runWithoutDisplay("/tools/corvanel-data", {"--help"});
    ASSERT_EQ(code, 0) << err.toStdString();
    QStringList commands;
    // Collects each command from usage lines indented by two spaces, e.g. corvanel-data overview;
    // at least nine are expected.
    static const QRegularExpression command(QStringLiteral("^  corvanel-data ([a-z][a-z-]*) "),
                                            QRegularExpression::MultilineOption);
    for (auto it = command.globalMatch(usage); it.hasNext();) commands << it.next().captured(1);
    commands.removeDuplicates();
    EXPECT_GE(commands.size(), 9) << usage.toStdString();
    for (const QString& c : commands) {
        SCOPED_TRACE(c.toStdString());
        for (const char* help : {"--help", "-h"}) {
            auto [helpCode, out, helpErr] =
                runWithoutDisplay("/tools/corvanel-data", {c, "/nulle/part", help});
            EXPECT_EQ(helpCode, 0) << helpErr.toStdString();
            EXPECT_TRUE(out.startsWith("Usage :\n  corvanel-data " + c + " ")) << out.toStdString();
            EXPECT_FALSE(out.contains("corvanel-data --help")) << "only the command's lines";
        }
    }
    // Each manual page names every option of its program's help.
    const struct {
        const char* page;
        QString help;
    } pages[] = {{"packaging/corvanel.1.in", helpText()}, {"packaging/corvanel-data.1.in", usage}};
    for (const auto& p : pages) {
        const QString man = readSource(p.page);
        for (const QString& option : optionsIn(p.help)) {
            QString escaped = option;
            // Manual page sources write each hyphen as \-, so each option is searched in that
            // form.
            escaped.replace("-", "\\-");
            EXPECT_TRUE(man.contains(escaped)) << p.page << " : " << option.toStdString();
        }
        for (const QString& c : commands)
            if (QString(p.page).contains("data")) {
                EXPECT_TRUE(man.contains(QString(c).replace("-", "\\-"))) << c.toStdString();
            }
    }
}
