#include "windows/orders/Ucommandenonlivree.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "controls/FormControls.h"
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
                      inactiveCaptionColour()};
}

TFcommandenonlivree::TFcommandenonlivree(Forms& forms)
    : TForm(forms.boxes, design()), forms_(forms) {
    StringGrid1 = new QTableWidget(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(QStringLiteral("Lignes non livrées"));
    const auto columns = undeliveredColumns();
    StringGrid1->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const auto& c : columns) titles << c.title;
    StringGrid1->setHorizontalHeaderLabels(titles);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this,
            [this](int, int) { run([this] { StringGrid1DblClick(); }); });

    btimprimer = makeButton(this, QStringLiteral("btimprimer"), QStringLiteral("&Imprimer"));
    btok = makeButton(this, QStringLiteral("btok"), QStringLiteral("&Ok"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StringGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btimprimer);
    buttons->addStretch();
    buttons->addWidget(btok);
    layout->addLayout(buttons);
    connect(btimprimer, &QPushButton::clicked, this,
            [this] { run([this] { btimprimerClick(); }); });
    connect(btok, &QPushButton::clicked, this, [this] { run([this] { btokClick(); }); });
}

void TFcommandenonlivree::FormActivate() {
    Calcul();
}

void TFcommandenonlivree::Calcul() {
    Tdata& data = *forms_.data;
    lines_ = undeliveredLines(data, today());
    const auto rows = undeliveredRows(lines_, data.conversions());
    const auto columns = undeliveredColumns();
    StringGrid1->clearContents();
    StringGrid1->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[size_t(r)].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[size_t(r)][c]);
            if (columns[size_t(c)].align == PrintedDocument::Align::Right)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            StringGrid1->setItem(r, c, item);
        }
    StringGrid1->resizeColumnsToContents();
}

void TFcommandenonlivree::StringGrid1DblClick() {
    const int r = StringGrid1->currentRow();
    if (r < 0 || r >= static_cast<int>(lines_.size())) return;
    if (!forms_.data->Theader.locate(cat::header::HEA_ID,
                                     QVariant(static_cast<double>(lines_[size_t(r)].orderId)))) {
        boxes().message(QStringLiteral("Commande introuvable"));
        return;
    }
    forms_.Fdetailcommande->ShowModal();
    Calcul();
}

void TFcommandenonlivree::btimprimerClick() {
    Tdata& data = *forms_.data;
    undeliveredDocument(lines_, today(), data.conversions()).preview(this);
}

void TFcommandenonlivree::btokClick() {
    Close();
}

}  // namespace corvanel
