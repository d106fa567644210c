// The inspection window flistecontrole: the current bus's identifier and
// plate (editable: typing there edits the bus itself) and its technical
// inspections in an editable grid. While the window is shown, Tcontrole is
// filtered to that bus; the filter is applied once per showing and lifted
// when the window closes.
#pragma once

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

#include "controls/TDBEdit.h"
#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class Tflistecontrole : public TForm {
    Q_OBJECT
  public:
    explicit Tflistecontrole(Forms& forms);
    static FormDesign design();

    QLabel* Label1;    // "Identifiant "
    QLabel* Label2;    // "Numéro de plaque"
    TDBEdit* DBEdit1;  // Dbus BUS_ID
    TDBEdit* DBEdit5;  // Dbus BUS_NUMPL
    // Editable grid on Dcontrole: CONT_ID, CONT_DTRE, CONT_DTLI, CONT_RESU,
    // CONT_BUSID.
    TDBGrid* DBGrid1;
    QDateEdit* datetime;   // bound to nothing, read by nothing
    QPushButton* Button1;  // "&Ok"

    // "&Ok". When the bus itself was edited in the two boxes, first checks
    // its identifier (Tdata::busIdentifierProblem): a problem is said in the
    // message box and the window stays open. Then posts Tcontrole if it is in Edit or
    // Insert and closes; a change of the bus stays pending on Tbus.
    void btnokClick();

  protected:
    void dataReady() override;
    // Notes the bus's identifier, sets Tcontrole's filter to "cont_busid ="
    // and that identifier as text, and turns it on (completing the pending
    // change, which stores the inspection the bus list appended).
    void FormActivate() override;
    // Turns Tcontrole's filter off.
    void FormClose() override;

  private:
    Forms& forms_;
    QVariant shownId_;
};

}  // namespace corvanel
