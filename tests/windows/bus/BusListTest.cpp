// The bus list and the bus card, driven through the menu, buttons, grid
// clicks, typing and box answers, over small data sets.
#include "BusWindowsFixture.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Each test runs once per store in kBothStores; tests that loop over cases call restart() before
// fleet() in each pass, so the rows of one case do not reach the next.
class BusListTest : public OnBothStores<BusWindowsFixture> {
  protected:
    // Two models, two owners and three buses (1 to 3); the overview computed.
    void fleet() {
        // Models 1 and 2 and owners 1 and 2 are added in this order; every bus gets model 1 and
        // owner 1, and the buses take identifiers 1 to 3.
        for (const char* m : {"Van Hool A330", "Setra S415"})
            addRow(data().Ttypebus, {{"TYBU_MOD", m}});
        for (const char* o : {"TEC Charleroi", "De Lijn"})
            addRow(data().Tproprietaire, {{"PRO_NOM", o}});
        for (const char* plate : {"1-AAA-001", "1-BBB-002", "1-CCC-003"})
            addRow(data().Tbus, {{"BUS_NUMPL", plate}, {"BUS_TYBUID", 1}, {"BUS_PRO_ID", 1}});
        data().Tbus.first();
        princ().CalculEntretienControle();
    }
    TFlistebus* list() { return forms().Flistebus; }
    TFfichebusdetail* card() { return forms().Ffichebusdetail; }
};

INSTANTIATE_TEST_SUITE_P(BothStores, BusListTest, kBothStores, storeName);

TEST_P(BusListTest, AddingABusStoresItsFieldsModelAndOwnerAndSelectsIt) {
    fleet();
    // A bus added behind the overview's back shows only once the card closes.
    addRow(data().Tbus, {{"BUS_NUMPL", "HORS-VUE"}});
    data().Tbus.first();
    bool cardShownOnNewBus = false;
    QWidget* focusAtOpening = nullptr;
    inModal(list(), [&](TForm&) {
        inModal(card(), [&](TForm& f) {
            // The card opens on a new row with the identifier 5 filled in and an empty plate.
            cardShownOnNewBus = card()->DBEdit1->text() == "5" && card()->DBEdit2->text().isEmpty();
            focusAtOpening = f.focusWidget();
            type(card()->DBEdit2, "2-NEW-555");
            // Typed day first as 3/02/2026, the date is stored as 2026-02-03.
            type(card()->DBEdit3, "3/02/2026");
            type(card()->DBEdit4, "CH-77");
            type(card()->DBEdit5, "ID-77");
            // Choosing by displayed text stores the chosen row's identifier: Setra S415 is model 2
            // and De Lijn is owner 2, hence the final '|2|2'.
            choose(card()->DBLookupComboBox1, "Setra S415");
            choose(card()->DBLookupComboBox2, "De Lijn");
            EXPECT_EQ(card()->DBLookupComboBox1->displayText(), "Setra S415");
            EXPECT_EQ(card()->DBLookupComboBox2->displayText(), "De Lijn");
            click(card()->btnok);
        });
        // Nouveau opens the card, which runs the handler set just above.
        click(list()->btnnouveau);
        // The new bus is the selected one, in the table and in the grid.
        EXPECT_EQ(currentBusId(), 5);
        // Row 4, counting from 0, is the fifth bus, after HORS-VUE.
        EXPECT_EQ(list()->DBGrid1->currentIndex().row(), 4);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_TRUE(cardShownOnNewBus);
    EXPECT_EQ(focusAtOpening, card()->DBEdit2);
    EXPECT_EQ(stored(data().Tbus, {"BUS_ID", "BUS_NUMPL", "BUS_DTMES", "BUS_NUMCHA", "BUS_NUMID",
                                   "BUS_TYBUID", "BUS_PRO_ID"})
                  .back(),
              "5|2-NEW-555|2026-02-03|CH-77|ID-77|2|2");
    // The last entry, an empty plate, is the overview's blank row after the last bus.
    EXPECT_EQ(overviewPlates(), (std::vector<std::string>{"1-AAA-001", "1-BBB-002", "1-CCC-003",
                                                          "HORS-VUE", "2-NEW-555", ""}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(BusListTest, ANewBusNotStoredLeavesNothingAndGivesTheSelectionBack) {
    // "&Ok" with nothing typed, and "&Annuler" after typing: no new bus, the
    // overview recomputed all the same, the bus selected before still selected.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "annuler" : "ok untouched");
        // Each pass starts from restart() and a fresh fleet, with HORS-VUE as bus 4, kept out of
        // the overview until a recompute.
        restart();
        fleet();
        addRow(data().Tbus, {{"BUS_NUMPL", "HORS-VUE"}});
        inModal(list(), [&](TForm&) {
            // Row 1 selects bus 2, the selection that the card's closing must give back.
            clickCell(list()->DBGrid1, 1, 0);
            EXPECT_EQ(currentBusId(), 2);
            inModal(card(), [&](TForm&) {
                if (cancel) {
                    type(card()->DBEdit2, "ABANDON");
                    click(card()->btannuler);
                } else {
                    click(card()->btnok);
                }
            });
            click(list()->btnnouveau);
            // Whether the card closed through Ok with nothing typed or through Annuler, bus 2 is
            // current again, in row 1 of the grid.
            EXPECT_EQ(currentBusId(), 2);
            EXPECT_EQ(list()->DBGrid1->currentIndex().row(), 1);
            click(list()->btnok);
        });
        menu("RechercheBus1");
        EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}),
                  (Rows{"1-AAA-001", "1-BBB-002", "1-CCC-003", "HORS-VUE"}));
        // HORS-VUE appears, so the overview was recomputed although nothing was stored.
        EXPECT_EQ(overviewPlates(), (std::vector<std::string>{"1-AAA-001", "1-BBB-002", "1-CCC-003",
                                                              "HORS-VUE", ""}));
        EXPECT_TRUE(boxes_.shown().empty());
    }
}

TEST_P(BusListTest, ModifierEditsTheSelectedBusWhichStaysSelected) {
    struct Case {
        const char* name;
        bool cancel;
        Rows plates;
    };
    const Case cases[] = {
        {"ok stores", false, {"1-AAA-001", "NEUF-2", "1-CCC-003"}},
        {"annuler discards", true, {"1-AAA-001", "1-BBB-002", "1-CCC-003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        fleet();
        QString shownPlate;
        qint64 afterCard = 0;
        Rows analysesWhileOpen;
        inModal(list(), [&](TForm&) {
            // Column 2 of row 1: any cell of the row selects bus 2.
            clickCell(list()->DBGrid1, 1, 2);
            inModal(card(), [&](TForm&) {
                shownPlate = card()->DBEdit2->text();
                card()->DBEdit2->setFocus();
                card()->DBEdit2->selectAll();
                // With all its text selected, typing replaces the plate of bus 2.
                typeHere("NEUF-2");
                // The bus table stays in Edit state while the card is open; Ok or Annuler then
                // decides whether NEUF-2 is stored.
                EXPECT_EQ(data().Tbus.state(), DataSetState::Edit);
                click(c.cancel ? card()->btannuler : card()->btnok);
            });
            click(list()->btnmodifier);
            afterCard = currentBusId();
            EXPECT_EQ(list()->DBGrid1->currentIndex().row(), 1);
            // The list's buttons now act on that same bus.
            inModal(forms().Flisteanalyse, [&](TForm& f) {
                // While the analysis window is open, a new analysis 1 for bus 2 already exists in
                // the store.
                analysesWhileOpen = stored(data().Tanalyse, {"ANA_ID", "ANA_BUS_ID"});
                click(static_cast<TFlisteanalyse&>(f).btok);
            });
            click(list()->Analyse);
            click(list()->btnok);
        });
        menu("RechercheBus1");
        EXPECT_EQ(shownPlate, "1-BBB-002");
        EXPECT_EQ(afterCard, 2);
        EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}), c.plates);
        EXPECT_EQ(analysesWhileOpen, Rows{"1|2"});
        // Nothing was typed into the new analysis: closing removed it.
        EXPECT_TRUE(stored(data().Tanalyse, {"ANA_ID"}).empty());
        EXPECT_TRUE(boxes_.shown().empty());
    }
}

TEST_P(BusListTest, TheCardRefusesWhatWouldHarmTheDataAndStaysOpen) {
    // Each case edits bus 2 in the card; "&Ok" is refused with the message,
    // the card stays open, and "&Annuler" then leaves the bus as stored.
    struct Case {
        const char* name;
        // Picks the edit to act on; the two capture-free lambdas below convert to this function
        // pointer.
        QWidget* (*edit)(TFfichebusdetail*);
        QString typed;
        bool clearFirst;
        QString message;  // message box; empty: an error box instead
        QString error;
    };
    auto idEdit = [](TFfichebusdetail* c) -> QWidget* { return c->DBEdit1; };
    auto dateEdit = [](TFfichebusdetail* c) -> QWidget* { return c->DBEdit3; };
    const Case cases[] = {
        {"malformed date", dateEdit, "31/02/2026", true, "",
         "'31/02/2026' n'est pas une date correcte"},
        {"empty identifier", idEdit, "", true, "L'identifiant du bus doit être rempli", ""},
        {"identifier of another bus", idEdit, "3", true,
         "L'identifiant 3 est déjà celui d'un autre bus", ""},
        {"identifier of a bus with history", idEdit, "9", true,
         "L'identifiant du bus 2 ne peut pas être changé : d'autres tables s'y rapportent", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        fleet();
        // The reading gives bus 2 a row in another table, which is what makes the last case refuse
        // a new identifier.
        addRow(data().Tkm, {{"KM_BUS_ID", 2}, {"KM_DATE", QDate(2026, 6, 14)}, {"KM_KM", 1000}});
        bool stayedOpen = false;
        inModal(list(), [&](TForm&) {
            clickCell(list()->DBGrid1, 1, 0);
            inModal(card(), [&](TForm& f) {
                QLineEdit* e = static_cast<QLineEdit*>(c.edit(card()));
                e->setFocus();
                e->selectAll();
                // Backspace clears the selected text, so typing starts from an empty field, and an
                // empty typed text leaves it empty.
                if (c.clearFirst) key(Qt::Key_Backspace);
                typeHere(c.typed);
                click(card()->btnok);
                // Read right after the refused Ok, before Annuler closes the card.
                stayedOpen = f.isVisible();
                click(card()->btannuler);
            });
            click(list()->btnmodifier);
            click(list()->btnok);
        });
        menu("RechercheBus1");
        EXPECT_TRUE(stayedOpen);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(boxes_.messages(), QStringList{c.message});
        } else {
            ASSERT_FALSE(boxes_.errors().isEmpty());
            // The error box's text is the error with a full stop added.
            EXPECT_EQ(boxes_.errors().front(), c.error + ".");
        }
        // No date was stored for any bus and the identifiers are still 1 to 3, so nothing from the
        // refused edits reached the table.
        EXPECT_EQ(stored(data().Tbus, {"BUS_ID", "BUS_DTMES"}), (Rows{"1|", "2|", "3|"}));
    }
}

TEST_P(BusListTest, ANewIdentifierForABusWithoutHistoryIsStored) {
    fleet();
    inModal(list(), [&](TForm&) {
        // Row 2 is bus 3, for which fleet adds no rows in other tables.
        clickCell(list()->DBGrid1, 2, 0);
        inModal(card(), [&](TForm&) {
            card()->DBEdit1->setFocus();
            card()->DBEdit1->selectAll();
            typeHere("30");
            click(card()->btnok);
        });
        click(list()->btnmodifier);
        // The bus stays current under its new identifier 30.
        EXPECT_EQ(currentBusId(), 30);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_EQ(stored(data().Tbus, {"BUS_ID", "BUS_NUMPL"}),
              (Rows{"1|1-AAA-001", "2|1-BBB-002", "30|1-CCC-003"}));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_P(BusListTest, DeletingABusIsRefusedWhereTheGuardRefusesAndBothCommandsAgree) {
    // Bus 1 has a reading, bus 2 an analysis, bus 3 nothing.
    struct Case {
        const char* name;
        int row;
        std::vector<BoxAnswer> answers;
        // true uses the grid's popup entry Supprimer1, and false uses the Supprimer button.
        bool popup;
        int questions;
        QStringList messages;
        Rows left;
    };
    // Buses 1 and 2 are refused without a question. Bus 3 is asked about once: an answer of No or
    // a closed box still ends in 'Suppression impossible', while Yes deletes it.
    const Case cases[] = {
        {"reading, button", 0, {}, false, 0, {"Suppression impossible"}, {"1", "2", "3"}},
        {"reading, popup", 0, {}, true, 0, {"Suppression impossible"}, {"1", "2", "3"}},
        {"analysis, button", 1, {}, false, 0, {"Suppression impossible"}, {"1", "2", "3"}},
        {"no, button", 2, {BoxAnswer::No}, false, 1, {"Suppression impossible"}, {"1", "2", "3"}},
        {"no, popup", 2, {BoxAnswer::No}, true, 1, {"Suppression impossible"}, {"1", "2", "3"}},
        {"closed box",
         2,
         {BoxAnswer::Closed},
         false,
         1,
         {"Suppression impossible"},
         {"1", "2", "3"}},
        {"yes, button", 2, {BoxAnswer::Yes}, false, 1, {}, {"1", "2"}},
        {"yes, popup", 2, {BoxAnswer::Yes}, true, 1, {}, {"1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        fleet();
        addRow(data().Tkm, {{"KM_BUS_ID", 1}, {"KM_DATE", QDate(2026, 6, 14)}});
        addRow(data().Tanalyse, {{"ANA_BUS_ID", 2}});
        // Queues the scripted answers, in order, for the boxes the deletion shows.
        for (BoxAnswer a : c.answers) boxes_.answer(a);
        inModal(list(), [&](TForm&) {
            clickCell(list()->DBGrid1, c.row, 0);
            if (c.popup)
                list()->Supprimer1->trigger();
            else
                click(list()->btnsupprimer);
            // Gives pending events their turn before Ok closes the list.
            settle();
            click(list()->btnok);
        });
        menu("RechercheBus1");
        int questions = 0;
        for (const auto& s : boxes_.shown())
            if (s.kind == ScriptedBoxes::Shown::Confirm) {
                ++questions;
                EXPECT_EQ(s.text, confirmDeleteQuestion());
                // The question uses the form in which neither Enter nor Escape answers.
                EXPECT_EQ(s.style, ConfirmStyle::NoDefaultNoEscape);
            }
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(boxes_.messages(), c.messages);
        EXPECT_TRUE(boxes_.errors().isEmpty());
        EXPECT_EQ(stored(data().Tbus, {"BUS_ID"}), c.left);
    }
}

TEST_P(BusListTest, OnAnEmptyFleetDeletionIsRefusedAndHistoryWindowsStayClosed) {
    // With no fleet set up the bus table is empty; deletion and each of the three history buttons
    // are tried once.
    inModal(list(), [&](TForm&) {
        click(list()->btnsupprimer);
        for (QPushButton* b : {list()->Analyse, list()->btentretien, list()->btncontrole}) click(b);
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_EQ(boxes_.messages(),
              (QStringList{"Suppression impossible", "Aucun bus n'est sélectionné",
                           "Aucun bus n'est sélectionné", "Aucun bus n'est sélectionné"}));
    // No analysis, visit or inspection row was created, and none of their windows was ever shown.
    for (TTable* t : {&data().Tanalyse, &data().Tentretien, &data().Tcontrole})
        EXPECT_TRUE(stored(*t, {}).empty()) << t->name().toStdString();
    EXPECT_EQ(forms().Flisteanalyse->activations(), 0);
    EXPECT_EQ(forms().Flisteentretien->activations(), 0);
    EXPECT_EQ(forms().flistecontrole->activations(), 0);
}

TEST_P(BusListTest, TheRightClickMenuOffersSupprimerFirst) {
    fleet();
    QStringList entries;
    inModal(list(), [&](TForm&) {
        TDBGrid* g = list()->DBGrid1;
        // Sends the context menu event that the grid's viewport receives on a right click over the
        // first row.
        const QPoint at = g->visualRect(g->gridModel()->index(0, 0)).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, g->viewport()->mapToGlobal(at));
        QApplication::sendEvent(g->viewport(), &e);
        settle();
        QMenu* popup = list()->PopupMenu1;
        EXPECT_TRUE(popup->isVisible());
        // A separator is recorded as '-', as in the expected list.
        for (QAction* a : popup->actions()) entries << (a->isSeparator() ? "-" : a->text());
        popup->hide();
        click(list()->btnok);
    });
    menu("RechercheBus1");
    EXPECT_EQ(entries, (QStringList{"Supprimer", "Historique du bus", "-", "Copier",
                                    "Exporter en CSV…", "Imprimer la liste"}));
}

TEST_P(BusListTest, ARightClickDeletesTheBusPointedAtAndTheOverviewDropsItAtOnce) {
    // Bus 1, current, has a reading; bus 3, right-clicked, has none.
    fleet();
    // The reading on bus 1 is added and the overview recomputed, so the overview starts with all
    // three buses.
    addRow(data().Tkm, {{"KM_BUS_ID", 1}, {"KM_DATE", QDate(2026, 6, 14)}});
    princ().CalculEntretienControle();
    boxes_.answer(BoxAnswer::Yes);
    std::vector<std::string> overviewWhileOpen;
    inModal(list(), [&](TForm&) {
        clickCell(list()->DBGrid1, 0, 0);
        // Bus 1 was current; the right click on row 2 makes bus 3 current before its menu is used.
        rightClickCell(list()->DBGrid1, 2, 1);
        EXPECT_TRUE(list()->PopupMenu1->isVisible());
        EXPECT_EQ(currentBusId(), 3);
        list()->PopupMenu1->hide();
        list()->Supprimer1->trigger();
        settle();
        // Taken while the list is still open: bus 3 is still in the overview here, and it is gone
        // only once the list has closed.
        overviewWhileOpen = overviewPlates();
        click(list()->btnok);
    });
    menu("RechercheBus1");
    // Only the one confirmation was shown, with no message after it.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, confirmDeleteQuestion());
    EXPECT_EQ(stored(data().Tbus, {"BUS_ID", "BUS_NUMPL"}), (Rows{"1|1-AAA-001", "2|1-BBB-002"}));
    EXPECT_EQ(overviewWhileOpen,
              (std::vector<std::string>{"1-AAA-001", "1-BBB-002", "1-CCC-003", ""}));
    EXPECT_EQ(overviewPlates(), (std::vector<std::string>{"1-AAA-001", "1-BBB-002", ""}));
}

TEST_P(BusListTest, OkTurnsTheFilterOffPostsAndMovesToTheFirstBus) {
    fleet();
    // With no index set and the last bus current, Ok must restore IBUS_PK and move back to bus 1.
    data().Tbus.setIndexName("");
    data().Tbus.last();
    // A change typed in the inspection window's bus fields is still pending.
    data().Tbus.edit();
    data().Tbus.fieldByName("BUS_NUMPL").setAsString("3-MOD");
    inModal(list(), [&](TForm&) { click(list()->btnok); });
    menu("RechercheBus1");
    EXPECT_EQ(data().Tbus.state(), DataSetState::Browse);
    EXPECT_EQ(data().Tbus.indexName().toUpper(), "IBUS_PK");
    EXPECT_EQ(currentBusId(), 1);
    EXPECT_EQ(stored(data().Tbus, {"BUS_NUMPL"}), (Rows{"1-AAA-001", "1-BBB-002", "3-MOD"}));
}

TEST_P(BusListTest, TheOverviewDoubleClickOpensTheCardAndItsClosingRecomputes) {
    fleet();
    addRow(data().Tbus, {{"BUS_NUMPL", "HORS-VUE"}});
    QString plate;
    inModal(card(), [&](TForm&) {
        plate = card()->DBEdit2->text();
        click(card()->btannuler);
    });
    // Row 1 of the overview is bus 2; the double-click handler is called directly, and settle lets
    // the card show.
    princ().StringGrid1->setCurrentCell(1, 0);
    princ().StringGrid1DblClick();
    settle();
    EXPECT_EQ(plate, "1-BBB-002");
    // Annuler stored nothing, yet HORS-VUE now shows, so closing the card recomputed the overview.
    EXPECT_EQ(overviewPlates(),
              (std::vector<std::string>{"1-AAA-001", "1-BBB-002", "1-CCC-003", "HORS-VUE", ""}));
}

TEST_P(BusListTest, WindowsCarryTheirNamesTextsAndColumns) {
    fleet();
    TFlistebus* l = list();
    EXPECT_EQ(l->windowTitle(), "Flistebus");
    std::vector<std::pair<QPushButton*, QString>> buttons = {
        {l->Analyse, "Analyse"},
        {l->btentretien, "&Entretien"},
        {l->btncontrole, "&Contrôle Technique"},
        {l->btnnouveau, "&Nouveau"},
        {l->btnmodifier, "&Modifier"},
        {l->btnsupprimer, "&Supprimer"},
        {l->btnok, "&Ok"}};
    TFfichebusdetail* c = card();
    buttons.push_back({c->btnok, "&Ok"});
    buttons.push_back({c->btannuler, "&Annuler"});
    for (auto& [b, t] : buttons) {
        EXPECT_EQ(b->text(), t);
        // Every button, on the list and on the card, must carry an accessible name.
        EXPECT_FALSE(b->accessibleName().isEmpty());
    }
    EXPECT_EQ(l->findChild<QPushButton*>("btncontrole"), l->btncontrole);
    EXPECT_EQ(l->findChild<QMenu*>("PopupMenu1"), l->PopupMenu1);
    EXPECT_EQ(l->Supprimer1->objectName(), "Supprimer1");
    EXPECT_TRUE(l->DBGrid1->readOnly());
    EXPECT_EQ(titles(l->DBGrid1),
              (QStringList{"Numéro de Plaque", "Numéro de Chassis", "Numéro d'identification"}));
    const std::vector<std::pair<QLabel*, QString>> labels = {{c->Label1, "Identifiant Bus"},
                                                             {c->Label2, "Numéro de Plaque"},
                                                             {c->Label3, "Date de Mise en Service"},
                                                             {c->Label4, "Numéro de Chassis"},
                                                             {c->Label5, "Numéro d'identification"},
                                                             {c->Label6, "Modèle"},
                                                             {c->Label7, "Propriétaire"}};
    for (auto& [label, t] : labels) {
        EXPECT_EQ(label->text(), t);
        // Each label has a buddy edit whose accessible name repeats the label's text.
        ASSERT_NE(label->buddy(), nullptr);
        EXPECT_EQ(label->buddy()->accessibleName(), t);
    }
    EXPECT_EQ(c->DBEdit1->dataField(), "BUS_ID");
    EXPECT_EQ(c->DBLookupComboBox1->dataField(), "Bus_tybu_mod");
    EXPECT_EQ(c->DBLookupComboBox2->dataField(), "bus_pro_nom");
    EXPECT_EQ(c->windowTitle(), "Fiche Bus detail");
    // The card has no close button in its title bar, which leaves Ok and Annuler to close it.
    EXPECT_FALSE(c->windowFlags() & Qt::WindowCloseButtonHint);
}

}  // namespace
