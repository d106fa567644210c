// The analysis and inspection windows opened from the bus list: the new row
// the list appends for the current bus, the filter applied for each showing
// and lifted on closing, typing into the grids, deleting.
#include "BusWindowsFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class HistoryTest : public OnBothStores<BusWindowsFixture> {
  protected:
    // Buses 1 to 5; bus 1 has analyses 1 and 9 and inspection 1.
    void fleet() {
        // The buses take ids 1 to 5 in insertion order, with plates PL-1 to PL-5, as the expected
        // BUS_ID rows confirm.
        for (int i = 1; i <= 5; ++i) addRow(data().Tbus, {{"BUS_NUMPL", QString("PL-%1").arg(i)}});
        addRow(data().Tanalyse, {{"ANA_BUS_ID", 1}, {"ANA_RESULT", "ANCIEN"}});
        // Analysis 9 is given its id explicitly, so the next new analysis is numbered 10, one
        // above the highest id.
        addRow(data().Tanalyse, {{"ANA_ID", 9}, {"ANA_BUS_ID", 1}});
        addRow(data().Tcontrole, {{"CONT_BUSID", 1}, {"CONT_RESU", "ANCIEN"}});
        // Bus 1 is left current, so tests that click no row of the list work on it.
        data().Tbus.first();
    }
    TFlistebus* list() { return forms().Flistebus; }
    TFlisteanalyse* analyses() { return forms().Flisteanalyse; }
    Tflistecontrole* inspections() { return forms().flistecontrole; }
};

INSTANTIATE_TEST_SUITE_P(BothStores, HistoryTest, kBothStores, storeName);

TEST_P(HistoryTest, AnalyseShowsTheBussNewAnalysisStoredAndStoresWhatIsTyped) {
    fleet();
    std::vector<Rows> shownEachTime;
    QStringList columnTitles;
    QString filterWhileShown;
    inModal(list(), [&](TForm&) {
        // Row 4 of the list is bus 5.
        clickCell(list()->DBGrid1, 4, 0);
        inModal(analyses(), [&](TForm&) {
            TDBGrid* g = analyses()->DBGrid1;
            shownEachTime.push_back(shown(g));
            columnTitles = titles(g);
            // The filter is read while the window is shown; after closing, Tanalyse is expected to
            // be unfiltered.
            filterWhileShown = data().Tanalyse.filter();
            EXPECT_TRUE(data().Tanalyse.filtered());
            // By the time the window shows, the new analysis for bus 5 is already stored as the
            // last row, with id 10.
            EXPECT_EQ(stored(data().Tanalyse, {"ANA_ID", "ANA_BUS_ID"}).back(), "10|5");
            g->setFocus();
            // The steps click row 0, column 1, then type the sending date, the result date and the
            // result, with Tab between the cells.
            steps(g, {"click:0,1", "t:1/06/2026", "Tab", "t:10/06/2026", "Tab", "t:Conforme"});
            click(analyses()->btok);
        });
        click(list()->Analyse);
        // A second time: another new analysis, shown after the first; nothing
        // is typed into it, so closing the window removes it.
        inModal(analyses(), [&](TForm&) {
            shownEachTime.push_back(shown(analyses()->DBGrid1));
            click(analyses()->btok);
        });
        click(list()->Analyse);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    ASSERT_EQ(shownEachTime.size(), 2u);
    // The first showing lists only bus 5's new analysis, with the bus id in column 4.
    EXPECT_EQ(shownEachTime[0], Rows{"10||||5|"});
    // The dates are formatted through conv_, so they match the grid's display format on either
    // store.
    const QString d1 = conv_.formatDate(QDate(2026, 6, 1));
    const QString d2 = conv_.formatDate(QDate(2026, 6, 10));
    // The second showing adds analysis 11 after 10. Since nothing was typed into 11, it is absent
    // from the stored rows at the end.
    EXPECT_EQ(shownEachTime[1],
              (Rows{QString("10|%1|%2|Conforme|5|").arg(d1, d2).toStdString(), "11||||5|"}));
    EXPECT_EQ(columnTitles, (QStringList{"Identifiant", "Date d'envoi", "ANDate de resultat",
                                         "Resultat", "Identifiant Bus", "ana_bus_numid"}));
    EXPECT_EQ(filterWhileShown, "ana_bus_id =5");
    EXPECT_FALSE(data().Tanalyse.filtered());
    EXPECT_EQ(
        stored(data().Tanalyse, {"ANA_ID", "ANA_DATEEN", "ANA_DATERE", "ANA_RESULT", "ANA_BUS_ID"}),
        (Rows{"1|||ANCIEN|1", "9||||1", "10|2026-06-01|2026-06-10|Conforme|5"}));
    // The analysis window was activated twice, once for each click on Analyse.
    EXPECT_EQ(analyses()->activations(), 2);
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(HistoryTest, SupprimerRemovesTheAnalysisAtOnceAndRefusesOnAnEmptyList) {
    fleet();
    Rows afterFirst;
    inModal(list(), [&](TForm&) {
        // Row 1 is bus 2, whose only analysis is its new one, id 10.
        clickCell(list()->DBGrid1, 1, 0);
        inModal(analyses(), [&](TForm&) {
            // Supprimer deletes straight away, leaving 1 and 9. The second click, on the now empty
            // grid, raises the single box.
            click(analyses()->btnsupprimmer);
            afterFirst = stored(data().Tanalyse, {"ANA_ID"});
            EXPECT_TRUE(shown(analyses()->DBGrid1).empty());
            click(analyses()->btnsupprimmer);
            click(analyses()->btok);
        });
        click(list()->Analyse);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_EQ(afterFirst, (Rows{"1", "9"}));
    // No question is asked; the second deletion finds nothing to delete.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.messages(), QStringList{"Suppression impossible"});
    EXPECT_EQ(stored(data().Tanalyse, {"ANA_ID"}), (Rows{"1", "9"}));
}

TEST_P(HistoryTest, InspectionWindowShowsTheBusAndItsNewInspectionAndEditsBoth) {
    fleet();
    Rows shownRows;
    QString idShown, plateShown, filterWhileShown;
    QWidget* focusAtOpening = nullptr;
    inModal(list(), [&](TForm&) {
        // Row 1 is bus 2, so the window shows PL-2 and its new inspection, id 2.
        clickCell(list()->DBGrid1, 1, 0);
        inModal(inspections(), [&](TForm& f) {
            Tflistecontrole* w = inspections();
            focusAtOpening = f.focusWidget();
            idShown = w->DBEdit1->text();
            plateShown = w->DBEdit5->text();
            shownRows = shown(w->DBGrid1);
            filterWhileShown = data().Tcontrole.filter();
            steps(w->DBGrid1, {"click:0,1", "t:2/06/2026", "Tab", "t:2/06/2027", "Tab", "t:OK"});
            // The plate typed here edits the bus itself.
            w->DBEdit5->setFocus();
            w->DBEdit5->end(false);
            typeHere("-B");
            EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
            click(w->Button1);
        });
        click(list()->btncontrole);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_EQ(focusAtOpening, inspections()->DBGrid1);
    EXPECT_EQ(idShown, "2");
    EXPECT_EQ(plateShown, "PL-2");
    EXPECT_EQ(shownRows, Rows{"2||||2"});
    EXPECT_EQ(filterWhileShown, "cont_busid =2");
    EXPECT_FALSE(data().Tcontrole.filtered());
    EXPECT_EQ(
        stored(data().Tcontrole, {"CONT_ID", "CONT_DTRE", "CONT_DTLI", "CONT_RESU", "CONT_BUSID"}),
        (Rows{"1|||ANCIEN|1", "2|2026-06-02|2027-06-02|OK|2"}));
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"})[1], "PL-2-B");
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(HistoryTest, AnInspectionIsDeletedOnlyAfterTheGridsQuestion) {
    fleet();
    // The scripted answers are used in order: the first question is answered No, the second Yes.
    boxes_.answer(BoxAnswer::No);   // "Annuler": nothing deleted
    boxes_.answer(BoxAnswer::Yes);  // "OK": deleted, no other question
    Rows between;
    inModal(list(), [&](TForm&) {
        // No row is clicked, so bus 1 is current and its new inspection is 2.
        inModal(inspections(), [&](TForm&) {
            TDBGrid* g = inspections()->DBGrid1;
            EXPECT_EQ(shown(g), (Rows{"1|||ANCIEN|1", "2||||1"}));
            // The first Ctrl+Del on inspection 1 is refused, so both rows stay. The second is
            // accepted and deletes 1.
            steps(g, {"click:0,0", "CtrlDel"});
            between = stored(data().Tcontrole, {"CONT_ID"});
            steps(g, {"CtrlDel"});
            EXPECT_EQ(shown(g), Rows{"2||||1"});
            click(inspections()->Button1);
        });
        click(list()->btncontrole);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_EQ(between, (Rows{"1", "2"}));
    // The new inspection, never typed into, goes when the window closes.
    EXPECT_TRUE(stored(data().Tcontrole, {"CONT_ID"}).empty());
    ASSERT_EQ(boxes_.shown().size(), 2u);
    for (const auto& s : boxes_.shown()) EXPECT_EQ(s.kind, ScriptedBoxes::Shown::GridDeletion);
}

TEST_P(HistoryTest, TheInspectionWindowKeepsTheIdentifierOfABusWithHistory) {
    fleet();
    bool stayedOpen = false;
    inModal(list(), [&](TForm&) {
        inModal(inspections(), [&](TForm& f) {
            Tflistecontrole* w = inspections();
            // Bus 1 has analyses and an inspection, so changing its identifier to 77 is refused
            // with a message, and the window stays open.
            w->DBEdit1->setFocus();
            w->DBEdit1->selectAll();
            typeHere("77");
            click(w->Button1);
            stayedOpen = f.isVisible();
            // Typing the identifier back lets the window close.
            w->DBEdit1->setFocus();
            w->DBEdit1->selectAll();
            // Typing 1 back restores the identifier, and the second Button1 closes the window.
            // BUS_ID values stay 1 to 5.
            typeHere("1");
            click(w->Button1);
        });
        click(list()->btncontrole);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(boxes_.messages(),
              QStringList{"L'identifiant du bus 1 ne peut pas être changé : d'autres tables "
                          "s'y rapportent"});
    EXPECT_EQ(stored(data().Tbus, {"BUS_ID"}), (Rows{"1", "2", "3", "4", "5"}));
}

// Merely opening and closing a history window leaves no row behind: the row
// the bus list started for it, which holds only its identifier and the bus,
// is removed on closing without a question, while it was there, stored, all
// the time the window was open.
TEST_P(HistoryTest, OpeningAndClosingAHistoryWindowLeavesNoEmptyRow) {
    struct Case {
        const char* button;
        TForm* window;
        TTable* table;
        std::vector<std::string> fields;
        Rows whileOpen;  // the table's stored rows while the window is open
    };
    fleet();
    TFlisteentretien* visits = forms().Flisteentretien;
    // While the window is open for bus 3, the expected stored rows are: new analysis 10 after 1
    // and 9, new inspection 2 after 1, and visit 1, the first in an empty table.
    const Case cases[] = {
        {"Analyse", analyses(), &data().Tanalyse, {"ANA_ID", "ANA_BUS_ID"}, {"1|1", "9|1", "10|3"}},
        {"btncontrole",
         inspections(),
         &data().Tcontrole,
         {"CONT_ID", "CONT_BUSID"},
         {"1|1", "2|3"}},
        {"btentretien", visits, &data().Tentretien, {"ENT_ID", "ENT_BUS_ID"}, {"1|3"}},
    };
    // Each case repeats the whole list-and-window round and compares the stored rows before and
    // after. SCOPED_TRACE names the button of a failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const Rows before = stored(*c.table, c.fields);
        Rows whileOpen;
        inModal(list(), [&](TForm&) {
            // Row 2 of the list is bus 3.
            clickCell(list()->DBGrid1, 2, 0);
            // Buttons are looked up by object name. A failed ASSERT here returns only from the
            // lambda.
            auto* button = list()->findChild<QPushButton*>(c.button);
            ASSERT_NE(button, nullptr);
            inModal(c.window, [&](TForm& f) {
                whileOpen = stored(*c.table, c.fields);
                // The window is closed through Close() rather than a button, and the empty row
                // still goes.
                f.Close();
            });
            click(button);
            click(list()->btnok);
        });
        menu("RechercheBus1");
        EXPECT_EQ(whileOpen, c.whileOpen);
        EXPECT_EQ(stored(*c.table, c.fields), before);
        // The table's filter is lifted once the window has closed.
        EXPECT_FALSE(c.table->filtered());
    }
    EXPECT_TRUE(boxes_.shown().empty());
}

}  // namespace
