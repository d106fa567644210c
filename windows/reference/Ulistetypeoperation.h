// The operation-type list Flistetypeoperation: the maintenance operation
// types of Ttypeop, each with its label and kilometre interval, in an
// editable grid. Rows are added in the grid (Insert, or moving down past the
// last row), their identifier allocated at once.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlistetypeoperation : public TForm {
    Q_OBJECT
  public:
    explicit TFlistetypeoperation(Forms& forms);
    static FormDesign design();

    // Editable grid on Dtypeop: TYOP_ID, TYOP_LIB, TYOP_KIL.
    TDBGrid* DBGrid1;
    QMenu* PopupMenu1;
    QAction* Supprimer1;        // "Supprimer"
    QPushButton* btnok;         // "&Ok"
    QPushButton* btnsupprimer;  // "&Supprimer"

    // Posts Ttypeop if it is in Edit or Insert, then closes.
    void btnokClick();
    // Deletes the current operation type; any refusal or failure (a model
    // or an operation uses it, the user says No, no type) shows " Impossible
    // de supprimer l'enregistrement car il est lié a d'autres tables" and the
    // type stays.
    void btnsupprimerClick();
    // The popup entry "Supprimer": the same as btnsupprimerClick.
    void Supprimer1Click();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
