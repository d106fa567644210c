/*
 * Builds the supplier card: five edits and two lookup combos, each paired with its label, then
 * "&Ok" and "&Annuler". The controls get their data in dataReady, all bound to Dfournisseur; the
 * combos take source and field in two separate calls. The buttons act on Tfournisseur. When
 * "&Annuler" drops a new supplier it records this in newSupplierDropped_. FormActivate clears that
 * flag, and the supplier list reads it after its ShowModal returns to decide which supplier ends
 * up current.
 */
#include "windows/reference/Ufichefou.h"

#include "controls/FormControls.h"
#include "database/Udata.h"

namespace corvanel {

FormDesign TFfichefou::design() {
    return FormDesign{QStringLiteral("Ffichefou"),
                      QStringLiteral("Ffichefou"),
                      QPoint(246, 311),
                      QSize(503, 381),
                      true,
                      inactiveCaptionColour()};
}

TFfichefou::TFfichefou(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBEdit1 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit1"));
    DBEdit2 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit2"));
    DBEdit3 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit3"));
    DBEdit4 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit4"));
    DBEdit5 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit5"));
    DBLookupComboBox1 =
        makeDBLookupComboBox(forms.boxes, this, QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox2 =
        makeDBLookupComboBox(forms.boxes, this, QStringLiteral("DBLookupComboBox2"));

    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Identifiant Fournisseur"),
                       DBEdit1);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Societe"), DBEdit2);
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Rue"), DBEdit3);
    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Numéro"), DBEdit4);
    Label5 = makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Representant"), DBEdit5);
    Label6 =
        makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Code Postal"), DBLookupComboBox1);
    Label7 = makeLabel(this, QStringLiteral("Label7"), QStringLiteral("Ville"), DBLookupComboBox2);

    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"));
    btannuler = makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"));

    layOutCard(this,
               {{Label1, DBEdit1},
                {Label2, DBEdit2},
                {Label3, DBEdit3},
                {Label4, DBEdit4},
                {Label5, DBEdit5},
                {Label6, DBLookupComboBox1},
                {Label7, DBLookupComboBox2}},
               {btok, btannuler});

    // The card opens with the focus on the company name: the identifier,
    // allocated by the data module, is rarely typed, and comes last.
    setTabChain({DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBLookupComboBox1, DBLookupComboBox2, DBEdit1,
                 btok, btannuler});

    connectHandler(this, btok, &QPushButton::clicked, &TFfichefou::btokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &TFfichefou::btannulerClick);
}

void TFfichefou::dataReady() {
    TDataSource* source = &forms_.data->Dfournisseur;
    bindDBEdits(source, {{DBEdit1, cat::fournisseur::FOUR_ID},
                         {DBEdit2, cat::fournisseur::FOUR_SOC},
                         {DBEdit3, cat::fournisseur::FOUR_RUE},
                         {DBEdit4, cat::fournisseur::FOUR_NUM},
                         {DBEdit5, cat::fournisseur::FOUR_PRE}});
    // Both combos use the same source as the edits, so they follow the same current supplier; only
    // their fields differ.
    DBLookupComboBox1->setDataSource(source);
    DBLookupComboBox1->setDataField(cat::fournisseur::FOU_C_CP);
    DBLookupComboBox2->setDataSource(source);
    DBLookupComboBox2->setDataField(cat::fournisseur::FOU_CP_VILLE);
}

void TFfichefou::FormActivate() {
    // Cleared on each activation so that a drop recorded by an earlier showing does not leak into
    // this one; without it, a later "&Ok" on a new supplier would still read as dropped.
    newSupplierDropped_ = false;
}

void TFfichefou::btokClick() {
    TTable& supplier = forms_.data->Tfournisseur;
    // Only Edit or Insert has a change to store; in Browse the card just closes.
    if (supplier.state() == DataSetState::Edit || supplier.state() == DataSetState::Insert)
        supplier.post();
    Close();
}

void TFfichefou::btannulerClick() {
    TTable& supplier = forms_.data->Tfournisseur;
    // Read before cancel, because once cancelled the table is no longer in Insert and a new
    // supplier could not be told from an edited one.
    const bool newSupplier = supplier.state() == DataSetState::Insert;
    supplier.cancel();
    // An edited supplier returns here with the card still open.
    if (!newSupplier) return;
    // Set before Close, so that when the list's ShowModal returns it reads true and reselects the
    // supplier current before.
    newSupplierDropped_ = true;
    Close();
}

}  // namespace corvanel
