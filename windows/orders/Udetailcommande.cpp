/*
 * Builds the order window: fields bound to the header data source, a grid on the order lines, and
 * four buttons. The constructor creates and places the controls, and dataReady binds them to the
 * data module. Ok stores the pending line and closes. Annuler cancels the pending line and header
 * and closes. Supprimer deletes the current line. Imprimer builds the current order's sheet with
 * currentOrderSheet and previews it with orderDocument.
 */
#include "windows/orders/Udetailcommande.h"

#include <QGridLayout>

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/Orders.h"
#include "database/fleet/ProgramRow.h"
#include "windows/orders/OrderDocuments.h"

namespace corvanel {

FormDesign TFdetailcommande::design() {
    return FormDesign{QStringLiteral("Fdetailcommande"),
                      QStringLiteral("Fdetailcommande"),
                      QPoint(218, 237),
                      QSize(696, 467),
                      false,
                      inactiveCaptionColour()};
}

TFdetailcommande::TFdetailcommande(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBEdit1 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit1"));
    DateTimePicker1 = makeDBDateTimePicker(forms.boxes, this, QStringLiteral("DateTimePicker1"));
    DBMemo1 = makeDBMemo(forms.boxes, this, QStringLiteral("DBMemo1"));
    DBEdit3 = makeDBEdit(forms.boxes, this, QStringLiteral("DBEdit3"));
    DBCheckBox1 =
        makeDBCheckBox(forms.boxes, this, QStringLiteral("DBCheckBox1"), QStringLiteral("Livre"));
    DBLookupComboBox1 =
        makeDBLookupComboBox(forms.boxes, this, QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox2 =
        makeDBLookupComboBox(forms.boxes, this, QStringLiteral("DBLookupComboBox2"));

    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Numéro"), DBEdit1);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Date"), DateTimePicker1);
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Remarques"), DBMemo1);
    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Commentaires"), DBEdit3);
    Label5 =
        makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Livraison"), DBLookupComboBox1);
    Label6 =
        makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Facturation"), DBLookupComboBox2);

    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Lignes de commande"));

    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"), ClickFocus::Keep);
    btannuler =
        makeButton(this, QStringLiteral("btannuler"), QStringLiteral("&Annuler"), ClickFocus::Keep);
    btsupprimer = makeButton(this, QStringLiteral("btsupprimer"), QStringLiteral("&Supprimer"),
                             ClickFocus::Keep);
    btimprimer = makeButton(this, QStringLiteral("btimprimer"), QStringLiteral("&Imprimer"));

    // A five-column layout: labels sit in columns 0 and 2, fields in 1 and 3, and the delivered
    // box in 4. The remarks memo spans rows 1 and 2 beside the two owner lookups. The comment
    // field spans columns 1 to 4, and the line grid spans the full width.
    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(DBEdit1, 0, 1);
    layout->addWidget(Label2, 0, 2);
    layout->addWidget(DateTimePicker1, 0, 3);
    layout->addWidget(DBCheckBox1, 0, 4);
    layout->addWidget(Label3, 1, 0, Qt::AlignTop);
    layout->addWidget(DBMemo1, 1, 1, 2, 1);
    layout->addWidget(Label5, 1, 2);
    layout->addWidget(DBLookupComboBox1, 1, 3, 1, 2);
    layout->addWidget(Label6, 2, 2);
    layout->addWidget(DBLookupComboBox2, 2, 3, 1, 2);
    layout->addWidget(Label4, 3, 0);
    layout->addWidget(DBEdit3, 3, 1, 1, 4);
    layout->addWidget(DBGrid1, 4, 0, 1, 5);
    // Only row 4 and columns 1 and 3 stretch, so extra height goes to the line grid and extra
    // width to the field columns. The memo is capped at 60 pixels so that it does not take the
    // grid's room.
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);
    DBMemo1->setMaximumHeight(60);
    layout->addLayout(buttonRow({btok, btannuler, btsupprimer}, {btimprimer}), 5, 0, 1, 5);
    // The lines come first: the window opens on them, so that a stray key
    // does not replace the order's number.
    setTabChain({DBGrid1, DBEdit1, DateTimePicker1, DBMemo1, DBEdit3, DBCheckBox1,
                 DBLookupComboBox1, DBLookupComboBox2, btok});

    connectHandler(this, btok, &QPushButton::clicked, &TFdetailcommande::btokClick);
    connectHandler(this, btannuler, &QPushButton::clicked, &TFdetailcommande::btannulerClick);
    connectHandler(this, btsupprimer, &QPushButton::clicked, &TFdetailcommande::btsupprimerClick);
    connectHandler(this, btimprimer, &QPushButton::clicked, &TFdetailcommande::btimprimerClick);
}

void TFdetailcommande::dataReady() {
    TDataSource* header = &forms_.data->Dheader;
    DBEdit1->bindTo(header, cat::header::HEA_NUM);
    DateTimePicker1->bindTo(header, cat::header::HEA_DATE);
    // The picker shows dates in the date format of the data module's conversions.
    DateTimePicker1->setDisplayFormat(forms_.data->conversions().dateFormat());
    DBMemo1->bindTo(header, cat::header::HEA_REM);
    DBEdit3->bindTo(header, cat::header::HEA_COM);
    DBCheckBox1->bindTo(header, cat::header::HEA_LIV);
    DBLookupComboBox1->bindTo(header, cat::header::hea_pronoml);
    DBLookupComboBox2->bindTo(header, cat::header::hea_pronomf);
    // The grid's last column is the order number, so each line's order can be told apart.
    DBGrid1->setDataSource(&forms_.data->Ddetailcommande);
    DBGrid1->setColumns({cat::detailcommande::DET_QTT, cat::detailcommande::DET_LIV,
                         cat::detailcommande::DET_BUS_NUMID, cat::detailcommande::DET_ART_LIB,
                         cat::detailcommande::DET_HEA_NUM});
}

void TFdetailcommande::btokClick() {
    // A line the user typed nothing into is no line.
    storeUnlessUntouched(forms_.data->Tdetailcommande);
    // Close comes after the store, so if the store throws, Close is not reached and the window
    // stays open with the line pending.
    Close();
}

void TFdetailcommande::btannulerClick() {
    // Nothing typed is kept: neither the line nor the order's header (a date
    // stepped with the picker's arrows, a comment) is stored later by a move.
    forms_.data->Tdetailcommande.cancel();
    forms_.data->Theader.cancel();
    Close();
}

void TFdetailcommande::btsupprimerClick() {
    // Works on the current row of Tdetailcommande, which is the grid's row, and asks no
    // confirmation.
    forms_.data->Tdetailcommande.deleteRecord();
}

void TFdetailcommande::btimprimerClick() {
    Tdata& data = *forms_.data;
    const std::optional<OrderSheet> sheet = currentOrderSheet(data);
    // With no current order there is nothing to print: the user is told, and no preview opens.
    if (!sheet) {
        boxes().message(QStringLiteral("Aucune commande à imprimer"));
        return;
    }
    orderDocument(*sheet, data.conversions()).preview(this);
}

}  // namespace corvanel
