// The model list Flistetypebus: the bus models of Ttypebus in an editable
// grid. Rows are added in the grid (Insert, or moving down past the last
// row), their identifier allocated at once; "&Type d'opération" opens the
// operation checklist of the current model.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlistetypebus : public TForm {
    Q_OBJECT
  public:
    explicit TFlistetypebus(Forms& forms);
    static FormDesign design();

    // Editable grid on Dtypebus: TYBU_ID, TYBU_MOD.
    TDBGrid* DBGrid1;
    QMenu* PopupMenu1;
    QAction* Supprimer1;            // "Supprimer"
    QPushButton* btok;              // "&Ok"
    QPushButton* btsupprimer;       // "&Supprimer"
    QPushButton* btntypeoperation;  // "&Type d'opération"

    // Posts Ttypebus if it is in Edit or Insert, then closes.
    void btokClick();
    // Deletes the current model; any refusal or failure (buses or operation
    // types linked to it, the user says No, no model) shows " Impossible de
    // supprimer l'enregistrement car il est lié a d'autres tables" and the
    // model stays.
    void btsupprimerClick();
    // The popup entry "Supprimer": the same as btsupprimerClick.
    void Supprimer1Click();
    // Completes Ttypebus's pending change (a model typed is stored, a new row
    // left untouched is dropped), then shows the checklist Flisteoperationmodele
    // on the current model. Without a model (or a model without identifier)
    // it says so in the message box and shows nothing: links are only ever
    // written for a stored model.
    void btntypeoperationClick();

  protected:
    void dataReady() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
