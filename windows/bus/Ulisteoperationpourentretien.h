// The visit and operations window Flisteoperationpourentretien: the current
// visit's fields (editable; they stay pending on Tentretien until its next
// completion or post) and a grid of every operation of every visit, with a
// new operation row pending when the visit list opens it. "&Détail" opens
// the operation detail window.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "controls/TDBEdit.h"
#include "controls/TDBGrid.h"
#include "controls/TDBMemo.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlisteoperationpourentretien : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteoperationpourentretien(Forms& forms);
    static FormDesign design();

    QLabel* Label1;    // "Identifiant entretien"
    QLabel* Label2;    // "Commentaire"
    QLabel* Label3;    // "Kilometrage Reel"
    QLabel* Label4;    // "Date d'entretien"
    QLabel* Label5;    // "Identifiant Bus"
    TDBEdit* DBEdit5;  // Dentretien ENT_ID
    TDBMemo* DBMemo2;  // Dentretien ENT_COM
    TDBEdit* DBEdit6;  // Dentretien ENT_KMREEL
    TDBEdit* DBEdit7;  // Dentretien ENT_DATE
    TDBEdit* DBEdit8;  // Dentretien ENT_BUS_ID
    // Editable grid on Doperation: OP_ENT_ID, OP_TYOP_ID, OP_COM,
    // op_ent_date, op_tyop_lib. Neither filtered nor linked to the visit.
    TDBGrid* DBGrid1;
    QPushButton* btnok;      // "&Ok"
    QPushButton* btannuler;  // "&Annuler"
    QPushButton* btdetail;   // "&Détail"

    // Stores Toperation's pending change, except a new operation the user
    // typed nothing into, which is dropped (storeUnlessUntouched); then
    // closes.
    void btnokClick();
    // Cancels Toperation's pending change (a new row is dropped, typed
    // changes of a row undone); the window stays open.
    void btannulerClick();
    // Appends an operation row (completing the pending one) and shows the
    // operation detail window.
    void btdetailClick();

  protected:
    void dataReady() override;
    // Clears Toperation's master fields and master data source. A pending
    // operation row stays pending.
    void FormClose() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
