/*
 * The window lists operations in an editable grid with Ok, Annuler and Supprimer buttons. The
 * constructor builds and connects the widgets. The grid is bound to Doperation only in dataReady,
 * and every button acts on Toperation through the forms' data.
 */
#include "windows/bus/Udetailoperationpourentretien.h"

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/ProgramRow.h"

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
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Opérations"));
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler =
        makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"), ClickFocus::Keep);
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);

    layOutList(this, DBGrid1, {btsupprimer}, {btnok, btannuler});

    using Window = TFdetailoperationpourentretien;
    connectHandler(this, btnok, &QPushButton::clicked, &Window::btnokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &Window::btannulerClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &Window::btsupprimerClick);
}

void TFdetailoperationpourentretien::dataReady() {
    // Bound here rather than in the constructor, once the data module is ready.
    DBGrid1->setDataSource(&forms_.data->Doperation);
    DBGrid1->setColumns(
        {cat::operation::op_ent_date, cat::operation::op_tyop_lib, cat::operation::OP_COM});
}

void TFdetailoperationpourentretien::btnokClick() {
    // An operation the user typed nothing into is no operation.
    storeUnlessUntouched(forms_.data->Toperation);
    // Closes only after the store call, so a store that fails leaves the window open.
    Close();
}

void TFdetailoperationpourentretien::btannulerClick() {
    // Nothing else happens, so the user can go on editing.
    forms_.data->Toperation.cancel();
}

void TFdetailoperationpourentretien::btsupprimerClick() {
    // No confirmation is asked before the deletion.
    forms_.data->Toperation.deleteRecord();
}

}  // namespace corvanel
