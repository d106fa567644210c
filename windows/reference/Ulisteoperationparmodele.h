// The operation checklist Flisteoperationmodele: which maintenance operation
// types apply to the current bus model (the current record of Ttypebus).
//
// Each showing rebuilds the scratch table Ttempo from Ttypeop and the link
// table Tbusoperation: one row per operation type, ticked when the link
// (model, type) exists. A click on a data cell other than the current cell
// toggles that row's tick; "&Ok" writes the differences into Tbusoperation,
// so that afterwards the link table holds exactly the ticked pairs of this
// model, every row stored before the window closes. Links of other models
// are never touched.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QVariant>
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
    // already made its row current): puts Ttempo into Edit, sets TEMPO_COC to
    // the opposite of its value and posts.
    void DBGrid1CellClick(int column);
    // Paints the third column (TEMPO_COC): picture 1 when ticked, 0
    // otherwise, at the cell's top edge, left = cell left + (cell width -
    // picture width) / 2; over the colour the grid filled the cell with.
    // Every other column is painted the grid's usual way (returns false).
    bool DBGrid1DrawColumnCell(const TDBGrid::DrawCell& cell);
    // Writes the ticks back into Tbusoperation for the current model: an
    // unticked row whose link exists loses it (every copy of the pair), a
    // ticked row without a link gains one; rows without an operation type
    // identifier say nothing. The last link appended is stored at once.
    // Then closes.
    void btokClick();
    // Asks confirmDeleteQuestion(); a Yes removes the link between the
    // current model and the selected row's operation type, when there is
    // one, and unticks that row; without a link it changes nothing; No
    // changes nothing.
    void Supprimer1Click();
    // The "&Supprimer" button: the same as Supprimer1Click.
    void btnsupprimmerClick();

  protected:
    void dataReady() override;
    // Rebuilds the checklist: closes, empties and reopens Ttempo, then
    // appends one row per operation type in Ttypeop's order (TEMPO_ID,
    // TEMPO_LIB, TEMPO_COC true when the current model has the link), and
    // stores the last row too. Without a current model (see currentModel)
    // every row is unticked.
    void FormActivate() override;

  private:
    // TYBU_ID of the current model as stored; invalid when Ttypebus has no
    // current row or that row has no identifier.
    QVariant currentModel() const;
    // Locates the link (model, type) in Tbusoperation.
    bool findLink(const QVariant& model, const QVariant& type);
    // Deletes every link (model, type); whether there was one.
    bool removeLinks(const QVariant& model, const QVariant& type);

    Forms& forms_;
};

}  // namespace corvanel
