// The bus list Flistebus: where the user picks a bus, adds, edits and
// deletes buses, and opens the bus's analyses, maintenance visits and
// technical inspections. Every action works on the current record of Tbus,
// which is the row selected in the grid.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QVariant>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlistebus : public TForm {
    Q_OBJECT
  public:
    explicit TFlistebus(Forms& forms);
    static FormDesign design();

    // Read-only grid on Dbus: plate, chassis number, identification number.
    TDBGrid* DBGrid1;
    QMenu* PopupMenu1;
    QAction* Supprimer1;  // "Supprimer"
    QPushButton* Analyse;
    QPushButton* btentretien;
    QPushButton* btncontrole;
    QPushButton* btnnouveau;
    QPushButton* btnmodifier;
    QPushButton* btnsupprimer;
    QPushButton* btnok;

    // Handlers. Each runs inside the window's guard when a control starts it;
    // an exception that escapes reaches the error box.

    // Before: Tanalyse and Tbus open. Appends an analysis whose ANA_BUS_ID is
    // the current bus's BUS_ID and shows Flisteanalyse, which stores it.
    // Without a current bus (no bus, or a bus without identifier) it only
    // says so in the message box.
    void AnalyseClick();
    // The same with Tentretien, ENT_BUS_ID and Flisteentretien.
    void btentretienClick();
    // The same with Tcontrole, CONT_BUSID and flistecontrole.
    void btncontroleClick();
    // Appends a bus (its BUS_ID allocated) and shows the bus card on it.
    // After: the stored new bus is current; when the card stored nothing,
    // the bus selected before is current again.
    void btnnouveauClick();
    // Shows the bus card on the current bus.
    void btnmodifierClick();
    // Deletes the current bus; any refusal or failure (a row refers to the
    // bus, the user says No, no bus) shows "Suppression impossible" and the
    // bus stays.
    void btnsupprimerClick();
    // The popup entry "Supprimer": the same as btnsupprimerClick.
    void Supprimer1Click();
    // Turns Tbus's filter off (completing its pending change, moving to the
    // first bus), selects tag "ibus_pk", posts a change still pending, and
    // closes the list.
    void btnokClick();

  protected:
    void dataReady() override;
    // Clears Tbus's master fields and master data source.
    void FormClose() override;

  private:
    // Whether there is a current bus to act on; says so when there is none.
    bool haveCurrentBus();
    // Starts a row of `table` for the current bus (startRowForCurrentBus),
    // then shows `window`; when it closes, the row is dropped if the user
    // typed nothing into it.
    void appendForBus(TTable& table, TForm* window);

    Forms& forms_;
};

}  // namespace corvanel
