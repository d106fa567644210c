/*
 * Shows the article labels in a read-only grid and routes every change through the article card
 * FficheArticle. New articles are appended on Tarticle and shown on the card. Edits open the card
 * on the current article. Deletion goes through deleteOrSay.
 */
#include "windows/reference/Uarticle.h"

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/CardRecord.h"
#include "windows/reference/Ufichearticle.h"

namespace corvanel {

FormDesign TFarticle::design() {
    return FormDesign{QStringLiteral("Farticle"),
                      QStringLiteral("Farticle"),
                      QPoint(263, 228),
                      QSize(696, 282),
                      false,
                      inactiveCaptionColour()};
}

TFarticle::TFarticle(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Liste des articles"));
    // The grid is read-only, so labels are changed only on the card.
    DBGrid1->setReadOnly(true);

    Btnouveau = makeButton(this, QStringLiteral("Btnouveau"), QStringLiteral("Nouveau"));
    Btmodifier = makeButton(this, QStringLiteral("Btmodifier"), QStringLiteral("Modifier"));
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("Supprimer"));
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("Ok"));

    layOutList(this, DBGrid1, {Btnouveau, Btmodifier, btsupprimer}, {btok});

    connectHandler(this, Btnouveau, &QPushButton::clicked, &TFarticle::BtnouveauClick);
    connectHandler(this, Btmodifier, &QPushButton::clicked, &TFarticle::BtmodifierClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &TFarticle::btsupprimerClick);
    connectHandler(this, btok, &QPushButton::clicked, &TFarticle::btokClick);
}

void TFarticle::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Darticle);
    DBGrid1->setColumns({cat::article::ART_LIB});
}

void TFarticle::BtnouveauClick() {
    // The lambda shows the card modally, then returns to appendAndShowCard whether the card kept
    // the article it showed.
    appendAndShowCard(forms_.data->Tarticle, cat::article::ART_ID, [this] {
        forms_.FficheArticle->ShowModal();
        return forms_.FficheArticle->shownArticleKept();
    });
}

void TFarticle::BtmodifierClick() {
    forms_.FficheArticle->ShowModal();
}

void TFarticle::btsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Tarticle, QStringLiteral("Suppression impossible"));
}

void TFarticle::btokClick() {
    // If the post throws, Close is not reached and the list stays open.
    forms_.data->Tarticle.postIfEditing();
    Close();
}

}  // namespace corvanel
