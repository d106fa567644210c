/*
 * Builds the owner list: a grid on Dproprietaire with five columns and three buttons acting on
 * Tproprietaire. Each activation puts the table into Edit. "&Ok" posts a pending Insert or Edit
 * and closes. "&Annuler" cancels without closing. "&Supprimer" hands the delete to the grid's own
 * row delete.
 */
#include "windows/reference/Ulistepro.h"

#include "controls/FormControls.h"
#include "database/Udata.h"

namespace corvanel {

FormDesign TFlistepro::design() {
    return FormDesign{QStringLiteral("Flistepro"),
                      QStringLiteral("Flistepro"),
                      QPoint(208, 214),
                      QSize(870, 386),
                      true,
                      buttonFaceColour()};
}

TFlistepro::TFlistepro(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Propriétaires"));

    // "&Ok" and "&Supprimer" leave the focus in the grid, so that they act on
    // the row the user sees as current, even a new row not typed into yet.
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler = makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"));
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);

    layOutList(this, DBGrid1, {btsupprimer}, {btok, btannuler});
    setTabChain({DBGrid1, btok, btannuler, btsupprimer});

    connectHandler(this, btok, &QPushButton::clicked, &TFlistepro::btokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &TFlistepro::btannulerClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &TFlistepro::btsupprimerClick);
}

void TFlistepro::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dproprietaire);
    DBGrid1->setColumns({cat::proprietaire::PRO_ID, cat::proprietaire::PRO_NOM,
                         cat::proprietaire::PRO_RUE, cat::proprietaire::PRO_NUM,
                         cat::proprietaire::pro_cp_ville});
}

void TFlistepro::FormActivate() {
    // Runs at every activation, so a reopened list is already editing its current owner before the
    // user types anything.
    forms_.data->Tproprietaire.edit();
}

void TFlistepro::btokClick() {
    TTable& owner = forms_.data->Tproprietaire;
    // After FormActivate this normally holds; after "&Annuler" the change is gone and the window
    // closes without posting.
    if (owner.state() == DataSetState::Insert || owner.state() == DataSetState::Edit) owner.post();
    Close();
}

void TFlistepro::btannulerClick() {
    forms_.data->Tproprietaire.cancel();
}

void TFlistepro::btsupprimerClick() {
    // Deleted through the grid rather than the table, so that the grid's question is asked first.
    DBGrid1->deleteRow();
}

}  // namespace corvanel
