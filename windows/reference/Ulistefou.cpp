/*
 * Builds the supplier list: a grid on Dfournisseur showing only FOUR_SOC, with four buttons acting
 * on Tfournisseur's current record. "&Nouveau" and "&Modifier" open the supplier card Ffichefou
 * modally. The new-supplier path goes through appendAndShowCard, which learns from the lambda's
 * result whether the card kept the appended row. "&Supprimer" and "&Ok" act on the table directly.
 */
#include "windows/reference/Ulistefou.h"

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/CardRecord.h"
#include "windows/reference/Ufichefou.h"

namespace corvanel {

FormDesign TFlistefou::design() {
    return FormDesign{QStringLiteral("Flistefou"),
                      QStringLiteral("Flistefou"),
                      QPoint(312, 223),
                      QSize(665, 461),
                      true,
                      inactiveCaptionColour()};
}

TFlistefou::TFlistefou(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Liste des fournisseurs"));

    btnouveau = makeButton(this, QStringLiteral("btnouveau"), QStringLiteral("&Nouveau"));
    btmodifier = makeButton(this, QStringLiteral("btmodifier"), QStringLiteral("&Modifier"));
    // These two leave the focus in the grid: "&Supprimer" then deletes the
    // row the user sees as current, even a new row not typed into yet, and
    // "&Ok" posts that row.
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);

    layOutList(this, DBGrid1, {btnouveau, btmodifier, btsupprimer}, {btok});

    connectHandler(this, btnouveau, &QPushButton::clicked, &TFlistefou::btnouveauClick);
    connectHandler(this, btmodifier, &QPushButton::clicked, &TFlistefou::btmodifierClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &TFlistefou::btsupprimerClick);
    connectHandler(this, btok, &QPushButton::clicked, &TFlistefou::btokClick);
}

void TFlistefou::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dfournisseur);
    DBGrid1->setColumns({cat::fournisseur::FOUR_SOC});
}

void TFlistefou::btnouveauClick() {
    // The lambda runs the card and returns true when the new supplier survived, false when the
    // card's "&Annuler" dropped it; the flag is read after ShowModal returns and was cleared by
    // the card's FormActivate, so it describes this showing only.
    appendAndShowCard(forms_.data->Tfournisseur, cat::fournisseur::FOUR_ID, [this] {
        forms_.Ffichefou->ShowModal();
        return !forms_.Ffichefou->newSupplierDropped();
    });
}

void TFlistefou::btmodifierClick() {
    forms_.Ffichefou->ShowModal();
}

void TFlistefou::btsupprimerClick() {
    forms_.data->Tfournisseur.deleteRecord();
}

void TFlistefou::btokClick() {
    // Posted before Close so that a row still being typed in the grid is stored rather than left
    // pending once the list is gone.
    forms_.data->Tfournisseur.postIfEditing();
    Close();
}

}  // namespace corvanel
