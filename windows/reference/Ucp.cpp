/*
 * Builds the postal-code window: a grid and three buttons. The constructor only creates, lays out
 * and wires the widgets. The grid has no data until dataReady gives it Dcpville with two columns.
 * The buttons then act on Tcpville: "&Ok" posts and closes, "&Annuler" cancels and stays open,
 * "Supprimer" hands the delete to deleteOrSay.
 */
#include "windows/reference/Ucp.h"

#include "controls/FormControls.h"
#include "database/Udata.h"

namespace corvanel {

FormDesign TFcp::design() {
    return FormDesign{
        QStringLiteral("Fcp"),  QStringLiteral("Fcp"), QPoint(287, 299), QSize(648, 363), true,
        inactiveCaptionColour()};
}

TFcp::TFcp(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Codes postaux"));

    // "&Ok" and "Supprimer" leave the focus in the grid, so that they act on
    // the row the user sees as current, even a new row not typed into yet.
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler = makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"));
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("Supprimer"),
                             ClickFocus::Keep);

    layOutList(this, DBGrid1, {btsupprimer}, {btok, btannuler});
    // The grid comes first, so the window opens with the focus on the rows.
    setTabChain({DBGrid1, btok, btannuler, btsupprimer});

    connectHandler(this, btok, &QPushButton::clicked, &TFcp::btokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &TFcp::btannulerClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &TFcp::btsupprimerClick);
}

void TFcp::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dcpville);
    DBGrid1->setColumns({cat::cpville::CP_NUM, cat::cpville::CP_LOC});
}

void TFcp::btokClick() {
    TTable& cp = forms_.data->Tcpville;
    // Only a row being inserted or edited has a change to store; in any other state the window
    // closes without posting.
    if (cp.state() == DataSetState::Insert || cp.state() == DataSetState::Edit) cp.post();
    Close();
}

void TFcp::btannulerClick() {
    forms_.data->Tcpville.cancel();
}

void TFcp::btsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Tcpville, QStringLiteral("Suppression impossible"));
}

}  // namespace corvanel
