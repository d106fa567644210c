// The owner list Flistepro: the bus owners, edited in the grid, each with its
// postal code and locality chosen in the grid's last column. Shown, it puts
// the current owner into Edit (on an empty table, a new owner).
#pragma once

#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlistepro : public TForm {
    Q_OBJECT
  public:
    explicit TFlistepro(Forms& forms);
    static FormDesign design();

    // Editable grid on Dproprietaire: identifier, name, street, number, and
    // the postal code with its locality (pro_cp_ville), chosen from a list of
    // the postal codes that writes PRO_CP_ID.
    TDBGrid* DBGrid1;
    QPushButton* btok;         // "&Ok"
    QPushButton* btannuler;    // "&Annuler"
    QPushButton* btsupprimer;  // "&Supprimer"

    // Posts a change still pending (modified or not) and closes the window.
    void btokClick();
    // Cancels Tproprietaire's pending change (the typed values); the window
    // stays open.
    void btannulerClick();
    // Deletes the current owner as the grid's Ctrl+Delete does: the grid's
    // question, then the owner guard, whose refusal reaches the error box.
    void btsupprimerClick();

  protected:
    void dataReady() override;
    // Puts Tproprietaire into Edit; on an empty table this starts a new owner
    // with the next PRO_ID.
    void FormActivate() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
