/*
 * Builds the bus card: seven labelled data-aware controls in a two-column grid, and a raised
 * sky-blue panel holding "&Ok" and "&Annuler". The controls are bound to the Dbus source in
 * dataReady. FormActivate notes the identifier of the current Tbus record. "&Ok" writes the
 * pending edits and checks that identifier: on a problem it reports it and stays open, otherwise
 * it stores the record and closes. "&Annuler" cancels and closes. shownBusKept_ records whether
 * the bus shown is still current after closing, and FormClose calls the overview's recompute hook
 * when one is set.
 */
#include "windows/bus/Ufichebusdetail.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/CardRecord.h"

namespace corvanel {

FormDesign TFfichebusdetail::design() {
    return FormDesign{QStringLiteral("Ffichebusdetail"),
                      QStringLiteral("Fiche Bus detail"),
                      QPoint(318, 225),
                      QSize(652, 251),
                      false,
                      inactiveCaptionColour()};
}

TFfichebusdetail::TFfichebusdetail(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBEdit1 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit1"));
    DBEdit2 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit2"));
    DBEdit3 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit3"));
    DBEdit4 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit4"));
    DBEdit5 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit5"));
    DBLookupComboBox1 =
        makeDBLookupComboBox(forms.boxes, this, QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox2 =
        makeDBLookupComboBox(forms.boxes, this, QStringLiteral("DBLookupComboBox2"));

    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Identifiant Bus"), DBEdit1);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Numéro de Plaque"), DBEdit2);
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Date de Mise en Service"),
                       DBEdit3);
    Label4 =
        makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Numéro de Chassis"), DBEdit4);
    Label5 = makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Numéro d'identification"),
                       DBEdit5);
    Label6 = makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Modèle"), DBLookupComboBox1);
    Label7 = makeLabel(this, QStringLiteral("Label7"), QStringLiteral("Propriétaire"),
                       DBLookupComboBox2);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    // The palette is copied and its Window role set. Auto-fill must be on, or the frame would not
    // paint that colour behind the buttons.
    QPalette skyBlue = Panel1->palette();
    skyBlue.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0));
    Panel1->setPalette(skyBlue);
    btnok = makeButton(Panel1, QStringLiteral("btnok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler = makeButton(Panel1, QStringLiteral("btannuler"), QStringLiteral("&Annuler"),
                           ClickFocus::Keep);
    // The caption takes stretch 1 between the two buttons, which pushes "&Ok" to the left edge and
    // "&Annuler" to the right.
    auto* caption = new QLabel(QStringLiteral("Panel1"), Panel1);
    caption->setAlignment(Qt::AlignCenter);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->addWidget(btnok);
    panelLayout->addWidget(caption, 1);
    panelLayout->addWidget(btannuler);

    auto* layout = new QGridLayout(this);
    // The first four fields fill rows 0 to 3 in columns 0 and 1. Label5 to Label7 and their
    // controls fill rows 0 to 2 in columns 2 and 3.
    const std::pair<QLabel*, QWidget*> rows[] = {
        {Label1, DBEdit1}, {Label2, DBEdit2}, {Label3, DBEdit3}, {Label4, DBEdit4}};
    for (int r = 0; r < 4; ++r) {
        layout->addWidget(rows[r].first, r, 0);
        layout->addWidget(rows[r].second, r, 1);
    }
    layout->addWidget(Label5, 0, 2);
    layout->addWidget(DBEdit5, 0, 3);
    layout->addWidget(Label6, 1, 2);
    layout->addWidget(DBLookupComboBox1, 1, 3);
    layout->addWidget(Label7, 2, 2);
    layout->addWidget(DBLookupComboBox2, 2, 3);
    // The empty stretching row 4 keeps the panel at the bottom, spanning all four columns. Only
    // the editor columns, 1 and 3, take extra width.
    layout->setRowStretch(4, 1);
    layout->addWidget(Panel1, 5, 0, 1, 4);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);

    // The card opens with the focus on the plate: the identifier, allocated
    // by the data module, is rarely typed, and comes last in the tab order.
    setTabChain({DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBLookupComboBox1, DBLookupComboBox2, DBEdit1,
                 btnok, btannuler});

    connectHandler(this, btnok, &QPushButton::clicked, &TFfichebusdetail::btnokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &TFfichebusdetail::btannulerClick);
}

void TFfichebusdetail::dataReady() {
    TDataSource* source = &forms_.data->Dbus;
    // The five edits and both combos read the same source, Dbus. The combos are bound to the
    // lookup fields, not to the keys they write.
    bindDBEdits(source, {{DBEdit1, cat::bus::BUS_ID},
                         {DBEdit2, cat::bus::BUS_NUMPL},
                         {DBEdit3, cat::bus::BUS_DTMES},
                         {DBEdit4, cat::bus::BUS_NUMCHA},
                         {DBEdit5, cat::bus::BUS_NUMID}});
    DBLookupComboBox1->bindTo(source, cat::bus::Bus_tybu_mod);
    DBLookupComboBox2->bindTo(source, cat::bus::bus_pro_nom);
}

void TFfichebusdetail::FormActivate() {
    // Snapshots the identifier as it stands when the card is shown, so "&Ok" checks against that
    // value even if the user edits it. Each showing starts with shownBusKept_ back at true.
    shownId_ = forms_.data->Tbus.fieldByName(cat::bus::BUS_ID).value();
    shownBusKept_ = true;
}

void TFfichebusdetail::btnokClick() {
    Tdata& data = *forms_.data;
    TTable& bus = data.Tbus;
    // The typed text must reach the record first; without this the check below would see the
    // values from before the edit.
    data.Dbus.updateRecord();
    const QString problem = data.busIdentifierProblem(shownId_);
    // Returns with the record still being edited and shownBusKept_ unchanged, so the user can
    // correct it and press "&Ok" again.
    if (!problem.isEmpty()) {
        boxes().message(problem);
        return;
    }
    // The bus the user worked on stays the selected one (the filter step moves
    // to the first bus).
    shownBusKept_ = storeShownRecord(bus, cat::bus::BUS_ID, cat::bus::IBUS_PK);
    Close();
}

void TFfichebusdetail::btannulerClick() {
    TTable& bus = forms_.data->Tbus;
    // Read before cancel(), which ends the insert state.
    const bool newBus = bus.state() == DataSetState::Insert;
    bus.cancel();
    // Cancelling a new bus gives false. Cancelling an edit of an existing bus gives true, unless
    // the table is empty afterwards.
    shownBusKept_ = !newBus && !bus.isEmpty();
    Close();
}

void TFfichebusdetail::FormClose() {
    // The hook may be unset; then closing recomputes nothing.
    if (forms_.CalculEntretienControle) forms_.CalculEntretienControle();
}

}  // namespace corvanel
