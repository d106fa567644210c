#include "windows/reference/Ufichearticle.h"

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/CardRecord.h"

namespace corvanel {

FormDesign TFficheArticle::design() {
    return FormDesign{QStringLiteral("FficheArticle"),
                      QStringLiteral("FficheArticle"),
                      QPoint(550, 328),
                      QSize(605, 353),
                      true,
                      inactiveCaptionColour()};
}

TFficheArticle::TFficheArticle(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBEdit1 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit1"));
    DBEdit2 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit2"));
    DBEdit3 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit3"));
    DBEdit4 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit4"));
    DBEdit5 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit5"));
    DBEdit6 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit6"));
    DBEdit7 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit7"));
    DBLookupComboBox1 =
        makeDBLookupComboBox(forms.boxes, this, QStringLiteral("DBLookupComboBox1"));

    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Identifiant"), DBEdit1);
    Label7 = makeLabel(this, QStringLiteral("Label7"), QStringLiteral("Libelle"), DBEdit7);
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Reference"), DBEdit3);
    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Description"), DBEdit4);
    Label5 = makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Prix unitaire"), DBEdit5);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Numéro de fournisseurs"),
                       DBEdit2);
    Label6 = makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Identifiant Fournisseur"),
                       DBEdit6);
    Label8 =
        makeLabel(this, QStringLiteral("Label8"), QStringLiteral("Fournisseur"), DBLookupComboBox1);

    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("Ok"));
    btannuler = makeButton(this, QStringLiteral("btannuler"), QStringLiteral("Annuler"));

    layOutCard(this,
               {{Label1, DBEdit1},
                {Label7, DBEdit7},
                {Label3, DBEdit3},
                {Label4, DBEdit4},
                {Label5, DBEdit5},
                {Label2, DBEdit2},
                {Label6, DBEdit6},
                {Label8, DBLookupComboBox1}},
               {btok, btannuler});

    // The card opens with the focus on the label: the identifier, allocated
    // by the data module, is rarely typed, and comes last in the tab order.
    setTabChain({DBEdit7, DBEdit3, DBEdit4, DBEdit5, DBEdit2, DBEdit6, DBLookupComboBox1, DBEdit1,
                 btok, btannuler});

    connectHandler(this, btok, &QPushButton::clicked, &TFficheArticle::btokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &TFficheArticle::btannulerClick);
}

void TFficheArticle::dataReady() {
    TDataSource* source = &forms_.data->Darticle;
    bindDBEdits(source, {{DBEdit1, cat::article::ART_ID},
                         {DBEdit2, cat::article::ART_NUMFOU},
                         {DBEdit3, cat::article::ART_REF},
                         {DBEdit4, cat::article::ART_DES},
                         {DBEdit5, cat::article::ART_PXUNI},
                         {DBEdit6, cat::article::ART_FOURID},
                         {DBEdit7, cat::article::ART_LIB}});
    DBLookupComboBox1->bindTo(source, cat::article::ART_FOUR_SOC);
}

void TFficheArticle::FormActivate() {
    shownArticleKept_ = true;
}

void TFficheArticle::btokClick() {
    forms_.data->Darticle.updateRecord();
    // The article the user worked on stays the selected one in the list (the
    // filter step moves to the first article).
    shownArticleKept_ =
        storeShownRecord(forms_.data->Tarticle, cat::article::ART_ID, cat::article::IART_PK);
    Close();
}

void TFficheArticle::btannulerClick() {
    // What was typed after the user said cancel is not stored later by the
    // list's "Ok": the card's change is dropped. A new article goes with it,
    // and the list selects the article selected before.
    TTable& articles = forms_.data->Tarticle;
    if (articles.state() == DataSetState::Insert) shownArticleKept_ = false;
    articles.cancel();
    Close();
}

}  // namespace corvanel
