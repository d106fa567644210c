/*
 * Lists the maintenance visits of the current bus in an editable grid on Dentretien, filtered on
 * each activation and unfiltered on close. Deletion, from the button or the popup, goes through
 * deleteOrSay with the linked-record message. Détail starts a new row on Toperation before opening
 * Flisteoperationpourentretien. That window's Ok keeps the row only if typed into, and its Annuler
 * drops it.
 */
#include "windows/bus/Ulisteentretien.h"

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/CurrentBusRows.h"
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
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Entretiens du bus"));
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btnsupprimer = makeButton(this, QStringLiteral("btnsupprimer"), QStringLiteral("&Supprimer"),
                              ClickFocus::Keep);
    btdetail = makeButton(this, QStringLiteral("btdetail"), QStringLiteral("&Détail"));

    layOutList(this, DBGrid1, {btdetail, btnsupprimer}, {btnok});

    connectHandler(this, btnok, &QPushButton::clicked, &TFlisteentretien::btnokClick);
    connectHandler(this, btnsupprimer, &QPushButton::clicked, &TFlisteentretien::btnsupprimerClick);
    connectHandler(this, btdetail, &QPushButton::clicked, &TFlisteentretien::btdetailClick);
    connectHandler(this, Supprimer1, &QAction::triggered, &TFlisteentretien::Supprimer1Click);
}

void TFlisteentretien::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dentretien);
    DBGrid1->setColumns({cat::entretien::ENT_ID, cat::entretien::ENT_COM,
                         cat::entretien::ENT_KMREEL, cat::entretien::ENT_DATE,
                         cat::entretien::ENT_BUS_ID});
}

void TFlisteentretien::FormActivate() {
    // Each showing filters again, so the list follows the bus current at that moment.
    showCurrentBusOnly(*forms_.data, forms_.data->Tentretien);
}

void TFlisteentretien::FormClose() {
    forms_.data->Tentretien.setFiltered(false);
}

void TFlisteentretien::btnokClick() {
    // Posting first keeps a visit edited in the grid from staying pending once the window and its
    // filter go away.
    forms_.data->Tentretien.postIfEditing();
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
    // append completes whatever row Toperation still had pending before starting the new one.
    operations.append();
    operations.edit();
    // The operations window opens with the new operation row pending in its grid.
    forms_.Flisteoperationpourentretien->ShowModal();
}

}  // namespace corvanel
