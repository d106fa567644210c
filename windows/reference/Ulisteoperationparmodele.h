// The operation checklist Flisteoperationmodele: which maintenance operation
// types apply to the current bus model (the current record of Ttypebus).
//
// Each showing rebuilds the scratch table Ttempo from Ttypeop and the link
// table Tbusoperation: one row per operation type, ticked when the link
// (model, type) exists. A click on a data cell other than the current cell
// toggles that row's tick; "&Ok" writes the differences into Tbusoperation,
// so that afterwards the link table holds exactly the ticked pairs of this
// model, every row stored before the window closes. Links of other models
// are never touched. The rules are the fleet's (database/fleet/Checklist.h).
//
// The window opens with the focus in the checklist grid, so that a stray key
// does not replace the model's name; the name stays editable above it.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <array>

#include "controls/TDBEdit.h"
#include "controls/TDBGrid.h"
#include "windows/Forms.h"

namespace corvanel {

class TFlisteoperationmodele : public TForm {
    Q_OBJECT
  public:
    explicit TFlisteoperationmodele(Forms& forms);
    static FormDesign design();

    QLabel* Label1;    // "Modele Type de bus"
    TDBEdit* DBEdit1;  // TYBU_MOD of Dtypebus: the current model's name, editable
    // Editable grid on Dtempo, in the colour of inactive window borders:
    // TEMPO_ID, TEMPO_LIB, TEMPO_COC (painted as imgCheck's pictures).
    TDBGrid* DBGrid1;
    QMenu* PopupMenu1;
    QAction* Supprimer1;         // "Supprimer"
    QPushButton* btok;           // "&Ok"
    QPushButton* btnsupprimmer;  // "&Supprimer"
    // Two 16 by 16 pictures drawn by the window itself: 0 an empty box, 1 a
    // ticked box; transparent around the box.
    std::array<QPixmap, 2> imgCheck;

    // The click on a data cell other than the current one (the click has
    // already made its row current): toggleTick (database/fleet/Checklist.h).
    void DBGrid1CellClick(int column);
    // Paints the third column (TEMPO_COC): picture 1 when ticked, 0
    // otherwise, at the cell's top edge, left = cell left + (cell width -
    // picture width) / 2; over the colour the grid filled the cell with.
    // Every other column is painted the grid's usual way (returns false).
    bool DBGrid1DrawColumnCell(const TDBGrid::DrawCell& cell);
    // Writes the ticks back into Tbusoperation for the current model
    // (writeTicksBack), then closes.
    void btokClick();
    // Asks confirmDeleteQuestion(); a Yes removes the link between the
    // current model and the selected row's operation type, when there is
    // one, and unticks that row (removeCurrentLink); without a link it
    // changes nothing; No changes nothing.
    void Supprimer1Click();
    // The "&Supprimer" button: the same as Supprimer1Click.
    void btnsupprimmerClick();

  protected:
    void dataReady() override;
    // Rebuilds the checklist from the operation types and the current
    // model's links (rebuildChecklist), every row stored.
    void FormActivate() override;

  private:
    Forms& forms_;
};

}  // namespace corvanel
