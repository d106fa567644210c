/*
 * Builds the bus-model list window and routes its buttons and its popup entry to handlers that act
 * on the shared Ttypebus table through forms_.data. The grid is bound only in dataReady, so the
 * constructor touches widgets but no table. Each handler reads the table's current row and state
 * at the moment it runs.
 */
#include "windows/reference/Ulistetypebus.h"

#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "windows/reference/Ulisteoperationparmodele.h"

namespace corvanel {

FormDesign TFlistetypebus::design() {
    return FormDesign{QStringLiteral("Flistetypebus"),
                      QStringLiteral("Flistetypebus"),
                      QPoint(416, 240),
                      QSize(535, 220),
                      false,
                      inactiveCaptionColour()};
}

TFlistetypebus::TFlistetypebus(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Modèles de bus"));
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    // findChild looks the menu up by object name among this form's descendants and yields null if
    // none carries that name.
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);
    btntypeoperation =
        makeButton(this, QStringLiteral("btntypeoperation"), QStringLiteral("&Type d'opération"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttonRow({btntypeoperation, btsupprimer}, {btok}));

    // Each connectHandler ties a widget's signal to a member handler of this form; the popup
    // action and the Supprimer button end in the same delete path.
    connectHandler(this, btok, &QPushButton::clicked, &TFlistetypebus::btokClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &TFlistetypebus::btsupprimerClick);
    connectHandler(this, btntypeoperation, &QPushButton::clicked,
                   &TFlistetypebus::btntypeoperationClick);
    connectHandler(this, Supprimer1, &QAction::triggered, &TFlistetypebus::Supprimer1Click);
}

void TFlistetypebus::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dtypebus);
    DBGrid1->setColumns({cat::typebus::TYBU_ID, cat::typebus::TYBU_MOD});
}

void TFlistetypebus::btokClick() {
    TTable& models = forms_.data->Ttypebus;
    if (models.state() == DataSetState::Edit || models.state() == DataSetState::Insert)
        models.post();
    Close();
}

void TFlistetypebus::btsupprimerClick() {
    deleteOrSay(boxes(), forms_.data->Ttypebus, linkedRecordMessage());
}

void TFlistetypebus::Supprimer1Click() {
    btsupprimerClick();
}

void TFlistetypebus::btntypeoperationClick() {
    TTable& models = forms_.data->Ttypebus;
    models.checkBrowseMode();
    // This is tested after checkBrowseMode, so a table whose only row was a new, untouched insert
    // counts as empty here and gets the message.
    if (models.isEmpty()) {
        boxes().message(QStringLiteral("Aucun modèle n'est sélectionné"));
        return;
    }
    if (models.fieldByName(cat::typebus::TYBU_ID).isNull()) {
        boxes().message(QStringLiteral("Le modèle sélectionné n'a pas d'identifiant"));
        return;
    }
    forms_.Flisteoperationmodele->ShowModal();
}

}  // namespace corvanel
