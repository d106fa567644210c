// The supplier list Flistefou: the suppliers by company name, edited in the
// grid or in the supplier card. Every action works on the current record of
// Tfournisseur, the row selected in the grid.
#pragma once

#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlistefou : public TForm {
    Q_OBJECT
  public:
    explicit TFlistefou(Forms& forms);
    static FormDesign design();

    // Editable grid on Dfournisseur: the company name.
    TDBGrid* DBGrid1;
    QPushButton* btnouveau;  // "&Nouveau"
    QPushButton* btmodifier;
    QPushButton* btsupprimer;
    QPushButton* btok;

    // Appends a supplier (its FOUR_ID allocated) and shows the supplier card
    // on it. After: the stored new supplier is current; when the card
    // dropped it, the supplier selected before is current again.
    void btnouveauClick();
    // Shows the supplier card on the current supplier.
    void btmodifierClick();
    // Deletes the current supplier, catching nothing: the guard's refusal
    // ("Erreur d'integrite" when an article names the supplier, "Vous avez
    // change d'avis" on No) reaches the error box and the supplier stays.
    void btsupprimerClick();
    // Posts a change still pending and closes the list.
    void btokClick();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
