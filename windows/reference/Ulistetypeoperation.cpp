/*
 * Builds the operation-type list window over Ttypeop: a grid, Ok and Supprimer buttons and a
 * delete popup entry, wired to handlers in the constructor. dataReady binds the grid to Dtypeop
 * with identifier, label and kilometre columns. The handlers then act on Ttypeop's current row,
 * posting a pending edit on Ok or deleting through the shared delete-or-message path.
 */
#include "windows/reference/Ulistetypeoperation.h"

#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/Udata.h"

namespace corvanel {

FormDesign TFlistetypeoperation::design() {
    return FormDesign{QStringLiteral("Flistetypeoperation"),
                      QStringLiteral("Flistetypeoperation"),
                      QPoint(528, 485),
                      QSize(671, 220),
                      false,
                      inactiveCaptionColour()};
}

TFlistetypeoperation::TFlistetypeoperation(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Types d'opération"));
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btnsupprimer = makeButton(this, QStringLiteral("btnsupprimer"), QStringLiteral("&Supprimer"),
                              ClickFocus::Keep);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    // The grid gets stretch 1, so it takes any extra height while the button row below keeps its
    // own size.
    layout->addLayout(buttonRow({btnsupprimer}, {btnok}));

    connectHandler(this, btnok, &QPushButton::clicked, &TFlistetypeoperation::btnokClick);
    connectHandler(this, btnsupprimer, &QPushButton::clicked,
                   &TFlistetypeoperation::btnsupprimerClick);
    connectHandler(this, Supprimer1, &QAction::triggered, &TFlistetypeoperation::Supprimer1Click);
}

void TFlistetypeoperation::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dtypeop);
    DBGrid1->setColumns({cat::typeop::TYOP_ID, cat::typeop::TYOP_LIB, cat::typeop::TYOP_KIL});
}

void TFlistetypeoperation::btnokClick() {
    TTable& types = forms_.data->Ttypeop;
    // Only Edit and Insert carry an unposted change; in Browse the post is skipped, so Ok on an
    // untouched list just closes.
    if (types.state() == DataSetState::Edit || types.state() == DataSetState::Insert) types.post();
    Close();
}

void TFlistetypeoperation::btnsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Ttypeop, linkedRecordMessage());
}

void TFlistetypeoperation::Supprimer1Click() {
    btnsupprimerClick();
}

}  // namespace corvanel
