#include "windows/bus/Ulistebus.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/BusHistory.h"
#include "database/CardRecord.h"
#include "database/Udata.h"
#include "windows/bus/Ufichebusdetail.h"
#include "windows/bus/Ulisteanalyse.h"
#include "windows/bus/Ulistecontrole.h"
#include "windows/bus/Ulisteentretien.h"

namespace corvanel {

FormDesign TFlistebus::design() {
    return FormDesign{QStringLiteral("Flistebus"),
                      QStringLiteral("Flistebus"),
                      QPoint(354, 266),
                      QSize(462, 346),
                      false,
                      inactiveCaptionColour()};
}

TFlistebus::TFlistebus(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Liste des bus"));
    DBGrid1->setReadOnly(true);
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));

    Analyse = makeButton(this, QStringLiteral("Analyse"), QStringLiteral("Analyse"));
    btentretien = makeButton(this, QStringLiteral("btentretien"), QStringLiteral("&Entretien"));
    btncontrole =
        makeButton(this, QStringLiteral("btncontrole"), QStringLiteral("&Contrôle Technique"));
    btnnouveau = makeButton(this, QStringLiteral("btnnouveau"), QStringLiteral("&Nouveau"));
    btnmodifier = makeButton(this, QStringLiteral("btnmodifier"), QStringLiteral("&Modifier"));
    btnsupprimer = makeButton(this, QStringLiteral("btnsupprimer"), QStringLiteral("&Supprimer"));
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    auto* history = new QHBoxLayout;
    history->addWidget(Analyse);
    history->addWidget(btentretien);
    history->addWidget(btncontrole);
    layout->addLayout(history);
    auto* records = new QHBoxLayout;
    records->addWidget(btnnouveau);
    records->addWidget(btnmodifier);
    records->addWidget(btnsupprimer);
    records->addStretch();
    records->addWidget(btnok);
    layout->addLayout(records);

    const std::pair<QPushButton*, void (TFlistebus::*)()> clicks[] = {
        {Analyse, &TFlistebus::AnalyseClick},
        {btentretien, &TFlistebus::btentretienClick},
        {btncontrole, &TFlistebus::btncontroleClick},
        {btnnouveau, &TFlistebus::btnnouveauClick},
        {btnmodifier, &TFlistebus::btnmodifierClick},
        {btnsupprimer, &TFlistebus::btnsupprimerClick},
        {btnok, &TFlistebus::btnokClick}};
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { run([this, handler] { (this->*handler)(); }); });
    connect(Supprimer1, &QAction::triggered, this, [this] { run([this] { Supprimer1Click(); }); });
}

void TFlistebus::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dbus);
    DBGrid1->setColumns({cat::bus::BUS_NUMPL, cat::bus::BUS_NUMCHA, cat::bus::BUS_NUMID});
}

bool TFlistebus::haveCurrentBus() {
    TTable& bus = forms_.data->Tbus;
    if (bus.state() == DataSetState::Browse && bus.isEmpty()) {
        boxes().message(QStringLiteral("Aucun bus n'est sélectionné"));
        return false;
    }
    if (bus.fieldByName(cat::bus::BUS_ID).isNull()) {
        boxes().message(QStringLiteral("Le bus sélectionné n'a pas d'identifiant"));
        return false;
    }
    return true;
}

void TFlistebus::appendForBus(TTable& table, TForm* window) {
    if (!haveCurrentBus()) return;
    // A row the user leaves as the program made it is not kept.
    window->whenClosed([row = startRowForCurrentBus(*forms_.data, table)]() mutable {
        row.discardIfUntouched();
    });
    window->ShowModal();
}

void TFlistebus::AnalyseClick() {
    appendForBus(forms_.data->Tanalyse, forms_.Flisteanalyse);
}

void TFlistebus::btentretienClick() {
    // The new visit carries the bus, as the new analysis and inspection do, so
    // that the visit list's filter keeps it.
    appendForBus(forms_.data->Tentretien, forms_.Flisteentretien);
}

void TFlistebus::btncontroleClick() {
    appendForBus(forms_.data->Tcontrole, forms_.flistecontrole);
}

void TFlistebus::btnnouveauClick() {
    // A card that stored no bus gives the selection back to the bus selected
    // before.
    appendAndShowCard(forms_.data->Tbus, cat::bus::BUS_ID, [this] {
        forms_.Ffichebusdetail->ShowModal();
        return forms_.Ffichebusdetail->shownBusKept();
    });
}

void TFlistebus::btnmodifierClick() {
    forms_.Ffichebusdetail->ShowModal();
}

void TFlistebus::btnsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Tbus, QStringLiteral("Suppression impossible"));
}

void TFlistebus::Supprimer1Click() {
    btnsupprimerClick();
}

void TFlistebus::btnokClick() {
    TTable& bus = forms_.data->Tbus;
    bus.setFiltered(false);
    bus.setIndexName(cat::bus::IBUS_PK);
    if (bus.state() == DataSetState::Edit || bus.state() == DataSetState::Insert) bus.post();
    Close();
}

void TFlistebus::FormClose() {
    TTable& bus = forms_.data->Tbus;
    bus.setMasterFields(QString());
    bus.setMasterSource(nullptr);
}

}  // namespace corvanel
