#include "windows/orders/Uheader.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/Orders.h"
#include "database/Udata.h"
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
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Liste des commandes"));
    btdetail = makeButton(this, QStringLiteral("btdetail"), QStringLiteral("&Détail"));
    btnouveau = makeButton(this, QStringLiteral("btnouveau"), QStringLiteral("&Nouveau"));
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btdetail);
    buttons->addWidget(btnouveau);
    buttons->addWidget(btsupprimer);
    buttons->addStretch();
    buttons->addWidget(btok);
    layout->addLayout(buttons);

    const std::pair<QPushButton*, void (TFheader::*)()> clicks[] = {
        {btdetail, &TFheader::btdetailClick},
        {btnouveau, &TFheader::btnouveauClick},
        {btsupprimer, &TFheader::btsupprimerClick},
        {btok, &TFheader::btokClick}};
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { run([this, handler] { (this->*handler)(); }); });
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
