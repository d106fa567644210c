/*
 * Shows the current maintenance visit's fields, bound to Dentretien, above a grid of operations on
 * Doperation, and decides what happens to Toperation's pending row. The visit list appends that
 * row before showing this window. Ok stores it unless untouched and closes, and Annuler cancels it
 * and keeps the window open. Détail appends another row and opens the operation detail window.
 * FormClose only detaches a master link on Toperation, so the pending row outlives the window if
 * neither button settled it.
 */
#include "windows/bus/Ulisteoperationpourentretien.h"

#include <QGridLayout>

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/ProgramRow.h"
#include "windows/bus/Udetailoperationpourentretien.h"

namespace corvanel {

FormDesign TFlisteoperationpourentretien::design() {
    return FormDesign{QStringLiteral("Flisteoperationpourentretien"),
                      QStringLiteral("Flisteoperationpourentretien"),
                      QPoint(216, 160),
                      QSize(696, 500),
                      true,
                      inactiveCaptionColour()};
}

TFlisteoperationpourentretien::TFlisteoperationpourentretien(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Opérations"));
    DBEdit5 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit5"));
    DBMemo2 = makeDBMemo(forms.boxes, this, QStringLiteral("DBMemo2"));
    DBEdit6 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit6"));
    DBEdit7 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit7"));
    DBEdit8 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit8"));
    Label1 =
        makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Identifiant entretien"), DBEdit5);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Commentaire"), DBMemo2);
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Kilometrage Reel"), DBEdit6);
    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Date d'entretien"), DBEdit7);
    Label5 = makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Identifiant Bus"), DBEdit8);
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler =
        makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"), ClickFocus::Keep);
    btdetail = makeButton(this, QStringLiteral("btdetail"), QStringLiteral("&Détail"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(DBEdit5, 0, 1);
    layout->addWidget(Label3, 1, 0);
    layout->addWidget(DBEdit6, 1, 1);
    layout->addWidget(Label4, 2, 0);
    layout->addWidget(DBEdit7, 2, 1);
    layout->addWidget(Label5, 3, 0);
    layout->addWidget(DBEdit8, 3, 1);
    layout->addWidget(Label2, 0, 2);
    // The memo spans rows 1 to 3 of column 2, beside the four edits; column 2 takes the spare
    // width.
    layout->addWidget(DBMemo2, 1, 2, 3, 1);
    // The grid spans all three columns, and row 4 takes the spare height.
    layout->addWidget(DBGrid1, 4, 0, 1, 3);
    layout->addLayout(buttonRow({btdetail}, {btnok, btannuler}), 5, 0, 1, 3);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(2, 1);

    // The window opens on the operation grid, where the new row waits; the
    // visit's identifier, which operations refer to, comes last.
    setTabChain({DBGrid1, DBEdit6, DBEdit7, DBEdit8, DBMemo2, DBEdit5, btdetail, btnok, btannuler});

    using Window = TFlisteoperationpourentretien;
    connectHandler(this, btnok, &QPushButton::clicked, &Window::btnokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &Window::btannulerClick);
    connectHandler(this, btdetail, &QPushButton::clicked, &Window::btdetailClick);
}

void TFlisteoperationpourentretien::dataReady() {
    Tdata& data = *forms_.data;
    bindDBEdits(&data.Dentretien, {{DBEdit5, cat::entretien::ENT_ID},
                                   {DBEdit6, cat::entretien::ENT_KMREEL},
                                   {DBEdit7, cat::entretien::ENT_DATE},
                                   {DBEdit8, cat::entretien::ENT_BUS_ID}});
    DBMemo2->bindTo(&data.Dentretien, cat::entretien::ENT_COM);
    DBGrid1->setDataSource(&data.Doperation);
    DBGrid1->setColumns({cat::operation::OP_ENT_ID, cat::operation::OP_TYOP_ID,
                         cat::operation::OP_COM, cat::operation::op_ent_date,
                         cat::operation::op_tyop_lib});
}

void TFlisteoperationpourentretien::FormClose() {
    TTable& operations = forms_.data->Toperation;
    // Fields are cleared before the source. The pending operation is neither posted nor cancelled
    // here, so a close by the frame leaves it for Toperation's next append or post to complete.
    operations.setMasterFields(QString());
    operations.setMasterSource(nullptr);
}

void TFlisteoperationpourentretien::btnokClick() {
    // An operation the user typed nothing into is no operation.
    storeUnlessUntouched(forms_.data->Toperation);
    Close();
}

void TFlisteoperationpourentretien::btannulerClick() {
    // The window stays open, so the user can start again in the grid after undoing.
    forms_.data->Toperation.cancel();
}

void TFlisteoperationpourentretien::btdetailClick() {
    // Appending first completes the row left pending by the visit list or an earlier Détail, so
    // the detail window works on a fresh row.
    forms_.data->Toperation.append();
    forms_.Fdetailoperationpourentretien->ShowModal();
}

}  // namespace corvanel
