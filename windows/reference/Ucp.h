// The postal-code list Fcp: the postal codes with their locality, edited in
// the grid. New rows receive their CP_ID at once (the identifier is not
// shown) and are stored when the user moves to another row or presses
// "&Ok".
#pragma once

#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFcp : public TForm {
    Q_OBJECT
  public:
    explicit TFcp(Forms& forms);
    static FormDesign design();

    // Editable grid on Dcpville: the postal code (at most four characters)
    // and the locality.
    TDBGrid* DBGrid1;
    QPushButton* btok;         // "&Ok"
    QPushButton* btannuler;    // "&Annuler"
    QPushButton* btsupprimer;  // "Supprimer"

    // Posts a change still pending and closes the window.
    void btokClick();
    // Cancels Tcpville's pending change (the typed values); the window stays
    // open.
    void btannulerClick();
    // Deletes the current postal code; any refusal or failure (an owner or a
    // supplier uses it, the user says No, no row) shows "Suppression
    // impossible" and the row stays.
    void btsupprimerClick();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
