// The operation detail window Fdetailoperationpourentretien: a second grid
// of every operation, where the visit and the operation type are chosen by
// name: the visit's date among the visits Tentretien lets through (the
// current bus's, while the visit list keeps its filter) and the operation
// type's label among all operation types.
#pragma once

#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFdetailoperationpourentretien : public TForm {
    Q_OBJECT
  public:
    explicit TFdetailoperationpourentretien(Forms& forms);
    static FormDesign design();

    // Editable grid on Doperation: op_ent_date (writes OP_ENT_ID),
    // op_tyop_lib (writes OP_TYOP_ID), OP_COM.
    TDBGrid* DBGrid1;
    QPushButton* btnok;        // "&Ok"
    QPushButton* btannuler;    // "&Annuler"
    QPushButton* btsupprimer;  // "&Supprimer"

    // Stores Toperation's pending change, except a new operation the user
    // typed nothing into, which is dropped (storeUnlessUntouched); then
    // closes.
    void btnokClick();
    // Cancels Toperation's pending change; the window stays open.
    void btannulerClick();
    // Deletes on Toperation without a question and without catching: a
    // pending new row is only dropped, otherwise the current operation is
    // deleted; on an empty table the failure reaches the error box.
    void btsupprimerClick();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
