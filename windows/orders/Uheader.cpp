#include "windows/orders/Uheader.h"

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/Orders.h"
#include "windows/orders/Udetailcommande.h"

namespace corvanel {

FormDesign TFheader::design() {
    return FormDesign{QStringLiteral("Fheader"),
                      QStringLiteral("Fheader"),
                      QPoint(197, 234),
                      QSize(508, 480),
                      false,
                      inactiveCaptionColour()};
}

TFheader::TFheader(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Liste des commandes"));
    btdetail = makeButton(this, QStringLiteral("btdetail"), QStringLiteral("&Détail"));
    btnouveau = makeButton(this, QStringLiteral("btnouveau"), QStringLiteral("&Nouveau"));
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);

    layOutList(this, DBGrid1, {btdetail, btnouveau, btsupprimer}, {btok});

    connectHandler(this, btdetail, &QPushButton::clicked, &TFheader::btdetailClick);
    connectHandler(this, btnouveau, &QPushButton::clicked, &TFheader::btnouveauClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &TFheader::btsupprimerClick);
    connectHandler(this, btok, &QPushButton::clicked, &TFheader::btokClick);
}

void TFheader::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dheader);
    DBGrid1->setColumns(
        {cat::header::HEA_ID, cat::header::HEA_NUM, cat::header::HEA_DATE, cat::header::HEA_LIV});
}

void TFheader::btdetailClick() {
    forms_.Fdetailcommande->ShowModal();
}

void TFheader::btnouveauClick() {
    // An order the user typed nothing into is no order: dropped when its
    // window closes, however it closes.
    forms_.Fdetailcommande->whenClosed(
        [row = startOrder(*forms_.data, today())]() mutable { row.discardIfUntouched(); });
    forms_.Fdetailcommande->ShowModal();
}

void TFheader::btsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Theader, QStringLiteral("Suppression impossible"));
}

void TFheader::btokClick() {
    // A header with anything written is stored; a new row left untouched
    // (nothing but its allocated identifier) is dropped, as leaving the
    // grid drops it.
    forms_.data->Theader.checkBrowseMode();
    Close();
}

}  // namespace corvanel
