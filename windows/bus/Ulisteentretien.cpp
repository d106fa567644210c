#include "windows/bus/Ulisteentretien.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/BusHistory.h"
#include "database/Udata.h"
#include "windows/bus/Ulisteoperationpourentretien.h"

namespace corvanel {

FormDesign TFlisteentretien::design() {
    return FormDesign{QStringLiteral("Flisteentretien"),
                      QStringLiteral("Flisteentretien"),
                      QPoint(262, 236),
                      QSize(688, 252),
                      false,
                      inactiveCaptionColour()};
}

TFlisteentretien::TFlisteentretien(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Entretiens du bus"));
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btnsupprimer = makeButton(this, QStringLiteral("btnsupprimer"), QStringLiteral("&Supprimer"),
                              ClickFocus::Keep);
    btdetail = makeButton(this, QStringLiteral("btdetail"), QStringLiteral("&Détail"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btdetail);
    buttons->addWidget(btnsupprimer);
    buttons->addStretch();
    buttons->addWidget(btnok);
    layout->addLayout(buttons);

    connect(btnok, &QPushButton::clicked, this, [this] { run([this] { btnokClick(); }); });
    connect(btnsupprimer, &QPushButton::clicked, this,
            [this] { run([this] { btnsupprimerClick(); }); });
    connect(btdetail, &QPushButton::clicked, this, [this] { run([this] { btdetailClick(); }); });
    connect(Supprimer1, &QAction::triggered, this, [this] { run([this] { Supprimer1Click(); }); });
}

void TFlisteentretien::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dentretien);
    DBGrid1->setColumns({cat::entretien::ENT_ID, cat::entretien::ENT_COM,
                         cat::entretien::ENT_KMREEL, cat::entretien::ENT_DATE,
                         cat::entretien::ENT_BUS_ID});
}

void TFlisteentretien::FormActivate() {
    showCurrentBusOnly(*forms_.data, forms_.data->Tentretien);
}

void TFlisteentretien::FormClose() {
    forms_.data->Tentretien.setFiltered(false);
}

void TFlisteentretien::btnokClick() {
    TTable& visits = forms_.data->Tentretien;
    if (visits.state() == DataSetState::Edit || visits.state() == DataSetState::Insert)
        visits.post();
    Close();
}

void TFlisteentretien::btnsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Tentretien, linkedRecordMessage());
}

void TFlisteentretien::Supprimer1Click() {
    btnsupprimerClick();
}

void TFlisteentretien::btdetailClick() {
    TTable& operations = forms_.data->Toperation;
    operations.append();
    operations.edit();
    forms_.Flisteoperationpourentretien->ShowModal();
}

}  // namespace corvanel
