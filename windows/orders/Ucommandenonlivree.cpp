/*
 * Lists every undelivered order line in a read-only text table. Each activation recomputes the
 * lines with undeliveredLines for today() and keeps them in lines_, whose index matches the
 * table's row. A double click uses that index to make the line's order the current record of
 * Theader, opens the order window, then recomputes the list. Printing reuses lines_ as Calcul last
 * computed them.
 */
#include "windows/orders/Ucommandenonlivree.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "controls/FormControls.h"
#include "controls/ListMenu.h"
#include "database/Udata.h"
#include "windows/orders/OrderDocuments.h"
#include "windows/orders/Udetailcommande.h"

namespace corvanel {

FormDesign TFcommandenonlivree::design() {
    return FormDesign{QStringLiteral("Fcommandenonlivree"),
                      QStringLiteral("Commandes non livrées"),
                      QPoint(180, 200),
                      QSize(760, 420),
                      false,
                      inactiveCaptionColour(),
                      true};
}

TFcommandenonlivree::TFcommandenonlivree(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {
    StringGrid1 = new QTableWidget(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(QStringLiteral("Lignes non livrées"));
    // These are the same columns as the printed list, so the screen and the print agree.
    setUpTextTable(StringGrid1, undeliveredColumns());
    new ListMenu(StringGrid1, forms.boxes);
    connectHandler(this, StringGrid1, &QTableWidget::cellDoubleClicked,
                   &TFcommandenonlivree::StringGrid1DblClick);

    btimprimer = makeButton(this, QStringLiteral("btimprimer"), QStringLiteral("&Imprimer"));
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"));
    layOutList(this, StringGrid1, {btimprimer}, {btok});
    connectHandler(this, btimprimer, &QPushButton::clicked, &TFcommandenonlivree::btimprimerClick);
    connectHandler(this, btok, &QPushButton::clicked, &TFcommandenonlivree::btokClick);
}

void TFcommandenonlivree::FormActivate() {
    Calcul();
}

void TFcommandenonlivree::Calcul() {
    Tdata& data = *forms_.data;
    lines_ = undeliveredLines(data, today());
    showRows(StringGrid1, undeliveredColumns(), undeliveredRows(lines_, data.conversions()));
}

void TFcommandenonlivree::StringGrid1DblClick() {
    const int r = StringGrid1->currentRow();
    // currentRow is -1 when no row is current, and any row outside lines_ is ignored, so the index
    // into lines_ below stays in range.
    if (r < 0 || r >= static_cast<int>(lines_.size())) return;
    if (!forms_.data->Theader.locate(cat::header::HEA_ID,
                                     QVariant(static_cast<double>(lines_[size_t(r)].orderId)))) {
        boxes().message(QStringLiteral("Commande introuvable"));
        return;
    }
    forms_.Fdetailcommande->ShowModal();
    // The order's lines or its delivered flag may have changed in the window, so the list is
    // rebuilt when it returns.
    Calcul();
}

void TFcommandenonlivree::btimprimerClick() {
    Tdata& data = *forms_.data;
    // Prints the lines from the last Calcul, under the date that today() gives now.
    undeliveredDocument(lines_, today(), data.conversions()).preview(this);
}

void TFcommandenonlivree::btokClick() {
    Close();
}

}  // namespace corvanel
