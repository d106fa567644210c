// The maintenance visits of a bus and their operations: the visit list opened
// from the bus list, the visit and operations window opened by its
// "&Détail", and the operation detail window opened by that window's.
#include "BusWindowsFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

const QString kLinked =
    QStringLiteral(" Impossible de supprimer l'enregistrement car il est lié a d'autres tables");

class VisitTest : public OnBothStores<BusWindowsFixture> {
  protected:
    // Buses 1 and 2; operation types 1 "Vidange" and 2 "Freins"; bus 1 has
    // visit 1 (3 March 2026) with one operation, bus 2 visit 2 without.
    void fleet() {
        addRow(data().Tbus, {{"BUS_NUMPL", "PL-1"}});
        addRow(data().Tbus, {{"BUS_NUMPL", "PL-2"}});
        addRow(data().Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});
        addRow(data().Ttypeop, {{"TYOP_LIB", "Freins"}, {"TYOP_KIL", 40000}});
        addRow(data().Tentretien,
               {{"ENT_BUS_ID", 1}, {"ENT_DATE", QDate(2026, 3, 3)}, {"ENT_KMREEL", 90000}});
        addRow(data().Tentretien, {{"ENT_BUS_ID", 2}, {"ENT_DATE", QDate(2026, 4, 4)}});
        addRow(data().Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 1}, {"OP_COM", "ancienne"}});
        data().Tbus.first();
    }
    TFlistebus* list() { return forms().Flistebus; }
    TFlisteentretien* visits() { return forms().Flisteentretien; }
    TFlisteoperationpourentretien* operations() { return forms().Flisteoperationpourentretien; }
    TFdetailoperationpourentretien* detail() { return forms().Fdetailoperationpourentretien; }

    // From the main menu: the bus list, bus `row` selected, "&Entretien",
    // `body` inside the visit list, then "&Ok" in both lists.
    void inVisitList(int row, std::function<void()> body) {
        inModal(list(), [this, row, body](TForm&) {
            clickCell(list()->DBGrid1, row, 0);
            inModal(visits(), [body](TForm&) { body(); });
            click(list()->btentretien);
            click(list()->btnok);
        });
        menu("RechercheBus1");
    }
    Rows storedOperations() {
        return stored(data().Toperation, {"OP_ENT_ID", "OP_TYOP_ID", "OP_COM"});
    }
};

INSTANTIATE_TEST_SUITE_P(BothStores, VisitTest, kBothStores, storeName);

TEST_P(VisitTest, EntretienShowsTheBussNewVisitAndStoresWhatIsTyped) {
    fleet();
    Rows shownRows;
    QStringList columnTitles;
    QString filterWhileShown;
    inVisitList(1, [&] {
        TDBGrid* g = visits()->DBGrid1;
        shownRows = shown(g);
        columnTitles = titles(g);
        filterWhileShown = data().Tentretien.filter();
        // The new visit (second row) gets its kilometres and date.
        steps(g, {"click:1,2", "t:125000", "Tab", "t:3/06/2026"});
        click(visits()->btnok);
    });
    const QString d = conv_.formatDate(QDate(2026, 4, 4));
    EXPECT_EQ(shownRows, (Rows{("2|(Memo)||" + d + "|2").toStdString(), "3|(Memo)|||2"}));
    EXPECT_EQ(columnTitles, (QStringList{"Identifiant entretien", "Commentaire", "Kilometrage Reel",
                                         "Date d'entretien", "Identifiant Bus"}));
    EXPECT_EQ(filterWhileShown, "ent_bus_id =2");
    EXPECT_FALSE(data().Tentretien.filtered());
    EXPECT_EQ(stored(data().Tentretien, {"ENT_ID", "ENT_KMREEL", "ENT_DATE", "ENT_BUS_ID"}),
              (Rows{"1|90000|2026-03-03|1", "2||2026-04-04|2", "3|125000|2026-06-03|2"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(VisitTest, DetailRecordsAnOperationAndTheVisitsComment) {
    fleet();
    Rows opsShown;
    QString visitIdShown, kmShown;
    bool openedOnGrid = false;
    inVisitList(0, [&] {
        // The first visit of bus 1 is current.
        inModal(operations(), [&](TForm&) {
            TFlisteoperationpourentretien* w = operations();
            visitIdShown = w->DBEdit5->text();
            kmShown = w->DBEdit6->text();
            opsShown = shown(w->DBGrid1);
            EXPECT_EQ(data().Toperation.state(), DataSetState::Insert);
            openedOnGrid = QApplication::focusWidget() == w->DBGrid1;
            steps(w->DBGrid1, {"click:1,0", "t:1", "Tab", "t:2", "Tab", "t:Plaquettes"});
            type(w->DBMemo2, "Huile 5W30");
            click(w->btnok);
        });
        click(visits()->btdetail);
        click(visits()->btnok);
    });
    EXPECT_TRUE(openedOnGrid);
    EXPECT_EQ(visitIdShown, "1");
    EXPECT_EQ(kmShown, "90000");
    EXPECT_EQ(opsShown, (Rows{"1|1|ancienne|" + conv_.formatDate(QDate(2026, 3, 3)).toStdString() +
                                  "|Vidange",
                              "||||"}));
    EXPECT_EQ(storedOperations(), (Rows{"1|1|ancienne", "1|2|Plaquettes"}));
    EXPECT_EQ(stored(data().Tentretien, {"ENT_COM"})[0], "Huile 5W30");
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(VisitTest, AVisitWithOperationsIsKeptUntilItsOperationsAreGone) {
    fleet();
    boxes_.answer(BoxAnswer::Yes);  // the operation grid's question
    boxes_.answer(BoxAnswer::No);   // the visit's guard, first time
    boxes_.answer(BoxAnswer::Yes);  // and second time
    Rows refusedBoth, afterNo;
    inVisitList(0, [&] {
        // Visit 1 names an operation: refused by the button and the popup
        // entry alike, without a question.
        click(visits()->btnsupprimer);
        visits()->Supprimer1->trigger();
        settle();
        refusedBoth = stored(data().Tentretien, {"ENT_ID"});
        // Its operation deleted in the operation grid...
        inModal(operations(), [&](TForm&) {
            steps(operations()->DBGrid1, {"click:0,0", "CtrlDel"});
            click(operations()->btnok);
        });
        click(visits()->btdetail);
        // ... the visit can go, after the guard's question.
        click(visits()->btnsupprimer);
        afterNo = stored(data().Tentretien, {"ENT_ID"});
        click(visits()->btnsupprimer);
        click(visits()->btnok);
    });
    EXPECT_EQ(refusedBoth, (Rows{"1", "2", "3"}));
    EXPECT_EQ(afterNo, (Rows{"1", "2", "3"}));
    // The new visit 3, never typed into, goes without a question on closing.
    EXPECT_EQ(stored(data().Tentretien, {"ENT_ID"}), (Rows{"2"}));
    EXPECT_TRUE(storedOperations().empty());
    EXPECT_EQ(boxes_.messages(), (QStringList{kLinked, kLinked, kLinked}));
    std::vector<ScriptedBoxes::Shown::Kind> kinds;
    for (const auto& b : boxes_.shown()) kinds.push_back(b.kind);
    using K = ScriptedBoxes::Shown;
    EXPECT_EQ(kinds, (std::vector<K::Kind>{K::Message, K::Message, K::GridDeletion, K::Confirm,
                                           K::Message, K::Confirm}));
    EXPECT_TRUE(boxes_.errors().isEmpty());
}

TEST_P(VisitTest, TheDetailWindowListsEveryOperationAndChoosesVisitAndTypeByName) {
    fleet();
    addRow(data().Toperation, {{"OP_ENT_ID", 2}, {"OP_TYOP_ID", 2}, {"OP_COM", "autre bus"}});
    const std::string d1 = conv_.formatDate(QDate(2026, 3, 3)).toStdString();
    Rows atOpening, afterSupprimer, afterAnnuler;
    QStringList visitChoices, typeChoices;
    bool openAfterAnnuler = false;
    inVisitList(0, [&] {
        inModal(operations(), [&](TForm&) {
            inModal(detail(), [&](TForm& f) {
                TDBGrid* g = detail()->DBGrid1;
                atOpening = shown(g);
                // "&Supprimer" right after "&Détail" only drops the new row.
                click(detail()->btsupprimer);
                afterSupprimer = storedOperations();
                EXPECT_EQ(shown(g).size(), 2u);
                // A row typed and cancelled: dropped, the window stays.
                steps(g, {"click:1,2", "Down", "t:x"});
                click(detail()->btannuler);
                openAfterAnnuler = f.isVisible();
                afterAnnuler = shown(g);
                // A row filled through the two lookup columns.
                steps(g, {"click:1,0", "Down", "F2"});
                LookupComboBox* box = g->lookupEditor();
                ASSERT_NE(box, nullptr);
                for (int r = 0; r < box->count(); ++r) visitChoices << box->itemText(r);
                QTest::keyClick(box->view(), Qt::Key_Return);
                settle();
                steps(g, {"Right", "F2"});
                box = g->lookupEditor();
                ASSERT_NE(box, nullptr);
                for (int r = 0; r < box->count(); ++r) typeChoices << box->itemText(r);
                QTest::keyClick(box->view(), Qt::Key_Down);
                QTest::keyClick(box->view(), Qt::Key_Return);
                settle();
                steps(g, {"Right", "t:nouvelle"});
                click(detail()->btnok);
            });
            click(operations()->btdetail);
            click(operations()->btnok);
        });
        click(visits()->btdetail);
        click(visits()->btnok);
    });
    // The other bus's visit is hidden by the visit list's filter: its date
    // shows empty.
    EXPECT_EQ(atOpening, (Rows{d1 + "|Vidange|ancienne", "|Freins|autre bus", "||"}));
    EXPECT_EQ(afterSupprimer, (Rows{"1|1|ancienne", "2|2|autre bus"}));
    EXPECT_TRUE(openAfterAnnuler);
    EXPECT_EQ(afterAnnuler, (Rows{d1 + "|Vidange|ancienne", "|Freins|autre bus"}));
    // Only the visits of the bus, which the visit list keeps filtered: visit 1
    // and the new visit 3, without a date yet.
    EXPECT_EQ(visitChoices, (QStringList{QString::fromStdString(d1), ""}));
    EXPECT_EQ(typeChoices, (QStringList{"Vidange", "Freins"}));
    EXPECT_EQ(storedOperations(), (Rows{"1|1|ancienne", "2|2|autre bus", "1|2|nouvelle"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(VisitTest, AnOperationIsStoredByOkOnlyWhenSomethingWasTypedIntoIt) {
    // "&Détail" starts an operation row; "&Ok" in the window showing it
    // stores it when anything was typed, and never an untouched row;
    // "&Annuler" drops the row and the window stays open until "&Ok".
    enum Where { OperationWindow, DetailWindow };
    const struct {
        const char* name;
        Where where;
        QStringList typed;  // grid steps in the window's grid, before "&Ok"
        bool cancel;        // "&Annuler" before "&Ok"
        Rows after;
    } cases[] = {
        {"operation window, nothing typed", OperationWindow, {}, false, {"1|1|ancienne"}},
        {"operation window, a comment typed",
         OperationWindow,
         {"click:1,2", "t:a garder"},
         false,
         {"1|1|ancienne", "||a garder"}},
        {"operation window, typed then Annuler",
         OperationWindow,
         {"click:1,2", "t:a retirer"},
         true,
         {"1|1|ancienne"}},
        {"detail window, nothing typed", DetailWindow, {}, false, {"1|1|ancienne"}},
        {"detail window, a comment typed",
         DetailWindow,
         {"click:1,2", "t:Plaquettes"},
         false,
         {"1|1|ancienne", "||Plaquettes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        fleet();
        bool stayedOpen = false;
        auto act = [&](TForm& f, TDBGrid* grid, QPushButton* annuler, QPushButton* ok) {
            grid->setFocus();
            steps(grid, c.typed);
            if (c.cancel) {
                click(annuler);
                stayedOpen = f.isVisible();
                EXPECT_EQ(data().Toperation.state(), DataSetState::Browse);
            }
            click(ok);
        };
        inVisitList(0, [&] {
            inModal(operations(), [&](TForm& f) {
                if (c.where == DetailWindow) {
                    inModal(detail(), [&](TForm& d) {
                        act(d, detail()->DBGrid1, detail()->btannuler, detail()->btnok);
                    });
                    click(operations()->btdetail);
                    EXPECT_EQ(data().Toperation.state(), DataSetState::Browse);
                    click(operations()->btnok);
                } else {
                    act(f, operations()->DBGrid1, operations()->btannuler, operations()->btnok);
                }
            });
            click(visits()->btdetail);
            click(visits()->btnok);
        });
        if (c.cancel) {
            EXPECT_TRUE(stayedOpen);
        }
        EXPECT_EQ(storedOperations(), c.after);
        EXPECT_TRUE(boxes_.shown().empty());
    }
}

TEST_P(VisitTest, TheDetailWindowsSupprimerOnNoOperationReachesTheErrorBox) {
    fleet();
    data().Toperation.first();
    data().Toperation.deleteRecord();
    bool stayedOpen = false;
    inVisitList(0, [&] {
        inModal(operations(), [&](TForm&) {
            inModal(detail(), [&](TForm& f) {
                click(detail()->btsupprimer);  // drops the new row
                click(detail()->btsupprimer);  // nothing left
                stayedOpen = f.isVisible();
                click(detail()->btnok);
            });
            click(operations()->btdetail);
            click(operations()->btnok);
        });
        click(visits()->btdetail);
        click(visits()->btnok);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(boxes_.errors(),
              QStringList{"Toperation: Impossible d'effectuer cette opération sur un ensemble de "
                          "données vide."});
    EXPECT_TRUE(storedOperations().empty());
}

TEST_P(VisitTest, WindowsCarryTheirNamesTextsAndTitleBars) {
    struct Expect {
        TForm* window;
        const char* caption;
        bool titleBar;
        QStringList buttons;
    };
    const Expect expected[] = {
        {visits(), "Flisteentretien", false, {"&Ok", "&Supprimer", "&Détail"}},
        {operations(), "Flisteoperationpourentretien", true, {"&Ok", "&Annuler", "&Détail"}},
        {detail(), "Fdetailoperationpourentretien", true, {"&Ok", "&Annuler", "&Supprimer"}},
        {forms().Flisteanalyse, "Fiche analyse", false, {"&Ok", "&Supprimer"}},
        {forms().flistecontrole, "Controle technique", false, {"&Ok"}},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.caption);
        EXPECT_EQ(e.window->windowTitle(), e.caption);
        EXPECT_EQ(bool(e.window->windowFlags() & Qt::WindowCloseButtonHint), e.titleBar);
        QStringList texts;
        for (QPushButton* b : e.window->findChildren<QPushButton*>()) {
            texts << b->text();
            EXPECT_FALSE(b->accessibleName().isEmpty());
        }
        texts.sort();
        QStringList want = e.buttons;
        want.sort();
        EXPECT_EQ(texts, want);
        EXPECT_NE(e.window->findChild<TDBGrid*>("DBGrid1"), nullptr);
    }
    TFlisteoperationpourentretien* w = operations();
    const std::vector<std::pair<QLabel*, QString>> labels = {{w->Label1, "Identifiant entretien"},
                                                             {w->Label2, "Commentaire"},
                                                             {w->Label3, "Kilometrage Reel"},
                                                             {w->Label4, "Date d'entretien"},
                                                             {w->Label5, "Identifiant Bus"}};
    for (auto& [label, t] : labels) {
        EXPECT_EQ(label->text(), t);
        EXPECT_EQ(label->buddy()->accessibleName(), t);
    }
    EXPECT_EQ(titles(w->DBGrid1),
              (QStringList{"Entretien Identifiant", "Type operation identifiant", "Commentaire",
                           "op_ent_date", "op_tyop_lib"}));
    EXPECT_EQ(titles(detail()->DBGrid1),
              (QStringList{"op_ent_date", "op_tyop_lib", "Commentaire"}));
    EXPECT_EQ(visits()->Supprimer1->text(), "Supprimer");
    Tflistecontrole* c = forms().flistecontrole;
    EXPECT_EQ(c->Label1->text(), "Identifiant ");
    EXPECT_EQ(c->Label2->text(), "Numéro de plaque");
    EXPECT_EQ(titles(c->DBGrid1), (QStringList{"Identifiant Controle", "Date reele", "date ",
                                               "Resultat", "Bus identifiant"}));
}

// A new visit that only an operation names is kept when the visit list
// closes, without a question: the operation refers to it.
TEST_P(VisitTest, ANewVisitThatAnOperationNamesIsKept) {
    fleet();
    inVisitList(1, [&] {
        // The new visit 3 of bus 2 is current: its operation names it.
        steps(visits()->DBGrid1, {"click:1,0"});
        inModal(operations(), [&](TForm&) {
            steps(operations()->DBGrid1, {"click:1,0", "t:3", "Tab", "t:1"});
            click(operations()->btnok);
        });
        click(visits()->btdetail);
        click(visits()->btnok);
    });
    EXPECT_EQ(stored(data().Tentretien, {"ENT_ID", "ENT_BUS_ID"}), (Rows{"1|1", "2|2", "3|2"}));
    EXPECT_EQ(storedOperations(), (Rows{"1|1|ancienne", "3|1|"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
