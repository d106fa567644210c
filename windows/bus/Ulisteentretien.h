// The visit list Flisteentretien: the maintenance visits of the current bus
// (the current record of Tbus) in an editable grid. While the window is
// shown, Tentretien is filtered to that bus; the filter is applied once per
// showing and lifted when the window closes. "&Détail" opens the visit and
// operations window on the current visit.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlisteentretien : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteentretien(Forms& forms);
    static FormDesign design();

    // Editable grid on Dentretien: ENT_ID, ENT_COM (a memo: shown as the
    // memo placeholder, not edited here), ENT_KMREEL, ENT_DATE, ENT_BUS_ID.
    TDBGrid* DBGrid1;
    QMenu* PopupMenu1;
    QAction* Supprimer1;        // "Supprimer"
    QPushButton* btnok;         // "&Ok"
    QPushButton* btnsupprimer;  // "&Supprimer"
    QPushButton* btdetail;      // "&Détail"

    // Posts Tentretien if it is in Edit or Insert, then closes.
    void btnokClick();
    // Deletes the current visit; any refusal or failure (operations name the
    // visit, the user says No, no visit) shows " Impossible de supprimer
    // l'enregistrement car il est lié a d'autres tables" and the visit stays.
    void btnsupprimerClick();
    // The popup entry "Supprimer": the same as btnsupprimerClick.
    void Supprimer1Click();
    // Appends an operation row (completing the pending one), puts Toperation
    // into Edit (nothing more on the new row) and shows the visit and
    // operations window.
    void btdetailClick();

  protected:
    void dataReady() override;
    // Sets Tentretien's filter to "ent_bus_id =" and the current bus's
    // BUS_ID as text, then turns it on (completing the pending change, which
    // stores the visit the bus list appended).
    void FormActivate() override;
    // Turns Tentretien's filter off.
    void FormClose() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
