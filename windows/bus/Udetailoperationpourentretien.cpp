#include "windows/bus/Udetailoperationpourentretien.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/ProgramRow.h"
#include "database/Udata.h"

namespace corvanel {

FormDesign TFdetailoperationpourentretien::design() {
    return FormDesign{QStringLiteral("Fdetailoperationpourentretien"),
                      QStringLiteral("Fdetailoperationpourentretien"),
                      QPoint(156, 330),
                      QSize(960, 480),
                      true,
                      inactiveCaptionColour()};
}

TFdetailoperationpourentretien::TFdetailoperationpourentretien(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Opérations"));
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler =
        makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"), ClickFocus::Keep);
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btsupprimer);
    buttons->addStretch();
    buttons->addWidget(btnok);
    buttons->addWidget(btannuler);
    layout->addLayout(buttons);

    connect(btnok, &QPushButton::clicked, this, [this] { run([this] { btnokClick(); }); });
    connect(btannuler, &QPushButton::clicked, this, [this] { run([this] { btannulerClick(); }); });
    connect(btsupprimer, &QPushButton::clicked, this,
            [this] { run([this] { btsupprimerClick(); }); });
}

void TFdetailoperationpourentretien::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Doperation);
    DBGrid1->setColumns(
        {cat::operation::op_ent_date, cat::operation::op_tyop_lib, cat::operation::OP_COM});
}

void TFdetailoperationpourentretien::btnokClick() {
    // An operation the user typed nothing into is no operation.
    storeUnlessUntouched(forms_.data->Toperation);
    Close();
}

void TFdetailoperationpourentretien::btannulerClick() {
    forms_.data->Toperation.cancel();
}

void TFdetailoperationpourentretien::btsupprimerClick() {
    forms_.data->Toperation.deleteRecord();
}

}  // namespace corvanel
