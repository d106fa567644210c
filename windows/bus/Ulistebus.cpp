/*
 * Builds the bus list: a read-only grid on Dbus with typed search, a popup with delete and history
 * entries, and buttons that act on Tbus's current record. The analysis, maintenance and inspection
 * buttons share appendForBus. It checks haveCurrentBus, starts a row tied to the current bus,
 * shows the matching window modally, and drops the row at close if it was left untouched. New and
 * edit go through the bus card. Ok resets Tbus's filter and index, and FormClose clears its master
 * link.
 */
#include "windows/bus/Ulistebus.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "controls/ListMenu.h"
#include "database/Udata.h"
#include "database/cursor/RowReading.h"
#include "database/fleet/BusListSearch.h"
#include "database/fleet/CardRecord.h"
#include "database/fleet/CurrentBusRows.h"
#include "windows/bus/Ufichebusdetail.h"
#include "windows/bus/Uhistoriquebus.h"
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
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Liste des bus"));
    // Editing goes through the bus card instead: Enter and Modifier both open it.
    DBGrid1->setReadOnly(true);
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    // The popup is created inside attachDeletePopup, so it is found by its object name to append
    // the history entry after the delete entry.
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    Historique1 = PopupMenu1->addAction(QStringLiteral("Historique du bus"));
    Historique1->setObjectName(QStringLiteral("Historique1"));
    connectHandler(this, Historique1, &QAction::triggered, &TFlistebus::Historique1Click);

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
    layout->addLayout(buttonRow({btnnouveau, btnmodifier, btnsupprimer}, {btnok}));

    connectHandler(this, Analyse, &QPushButton::clicked, &TFlistebus::AnalyseClick);
    connectHandler(this, btentretien, &QPushButton::clicked, &TFlistebus::btentretienClick);
    connectHandler(this, btncontrole, &QPushButton::clicked, &TFlistebus::btncontroleClick);
    connectHandler(this, btnnouveau, &QPushButton::clicked, &TFlistebus::btnnouveauClick);
    connectHandler(this, btnmodifier, &QPushButton::clicked, &TFlistebus::btnmodifierClick);
    connectHandler(this, btnsupprimer, &QPushButton::clicked, &TFlistebus::btnsupprimerClick);
    connectHandler(this, btnok, &QPushButton::clicked, &TFlistebus::btnokClick);
    connectHandler(this, Supprimer1, &QAction::triggered, &TFlistebus::Supprimer1Click);
}

void TFlistebus::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dbus);
    DBGrid1->setColumns({cat::bus::BUS_NUMPL, cat::bus::BUS_NUMCHA, cat::bus::BUS_NUMID});
    // Keystrokes typed in the grid are handed to findBusByTyping on Tbus.
    DBGrid1->setTypeAhead(
        [this](const QString& typed) { return findBusByTyping(forms_.data->Tbus, typed); });
    // Enter on a row does what Modifier does, opening the bus card on the current bus.
    DBGrid1->OnEnterKey = [this] { btnmodifierClick(); };
}

bool TFlistebus::haveCurrentBus() {
    TTable& bus = forms_.data->Tbus;
    // An empty table is refused only in Browse. In Edit or Insert a record exists even if not yet
    // stored, so the check falls through to the identifier test.
    if (bus.state() == DataSetState::Browse && bus.isEmpty()) {
        boxes().message(QStringLiteral("Aucun bus n'est sélectionné"));
        return false;
    }
    // A null BUS_ID gives nothing to copy into the child row's bus column, so such a bus is
    // refused as well.
    if (bus.fieldByName(cat::bus::BUS_ID).isNull()) {
        boxes().message(QStringLiteral("Le bus sélectionné n'a pas d'identifiant"));
        return false;
    }
    return true;
}

void TFlistebus::appendForBus(TTable& table, TForm* window) {
    // The check comes first, so with no usable bus no row is started and no window opens.
    if (!haveCurrentBus()) return;
    // A row the user leaves as the program made it is not kept.
    window->whenClosed(
        [row = startRowForCurrentBus(*forms_.data, table)]() mutable { row.discardIfUntouched(); });
    // The shown window's FormActivate turns its filter on, which completes the row just started
    // and so stores it.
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
        // The returned flag tells appendAndShowCard whether the card kept the appended bus; false
        // makes it return to the previously selected bus.
        forms_.Ffichebusdetail->ShowModal();
        return forms_.Ffichebusdetail->shownBusKept();
    });
}

void TFlistebus::btnmodifierClick() {
    // No current-bus check here: the card opens on whatever Tbus's current record is.
    forms_.Ffichebusdetail->ShowModal();
}

void TFlistebus::btnsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Tbus, QStringLiteral("Suppression impossible"));
}

void TFlistebus::Supprimer1Click() {
    btnsupprimerClick();
}

void TFlistebus::Historique1Click() {
    const TTable& bus = forms_.data->Tbus;
    // The popup row is the one right-clicked, which need not be Tbus's current record, so BUS_ID
    // is read at that row through refAt.
    const int row = DBGrid1->listMenu()->contextRow();
    // Rows outside 0 to rowCount-1 get the same message as no selected bus. For example, -1 or a
    // row equal to rowCount are both refused.
    if (row < 0 || row >= bus.rowCount()) {
        boxes().message(QStringLiteral("Aucun bus n'est sélectionné"));
        return;
    }
    const auto id = refAt(bus.fieldByName(cat::bus::BUS_ID), row);
    // An empty result means a null BUS_ID, reported with the same wording haveCurrentBus uses.
    if (!id) {
        boxes().message(QStringLiteral("Le bus sélectionné n'a pas d'identifiant"));
        return;
    }
    forms_.Fhistoriquebus->showBus(*id);
}

void TFlistebus::btnokClick() {
    TTable& bus = forms_.data->Tbus;
    // Filter and index are reset before posting, so after Ok Tbus is unfiltered and in ibus_pk
    // order whatever narrowing or ordering was in force.
    bus.setFiltered(false);
    bus.setIndexName(cat::bus::IBUS_PK);
    bus.postIfEditing();
    Close();
}

void TFlistebus::FormClose() {
    TTable& bus = forms_.data->Tbus;
    // Master fields are cleared before the master source is detached. This runs whichever way the
    // window closes, not only through Ok.
    bus.setMasterFields(QString());
    bus.setMasterSource(nullptr);
}

}  // namespace corvanel
