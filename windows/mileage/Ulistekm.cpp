#include "windows/mileage/Ulistekm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "database/DayReadings.h"
#include "database/ReadingCheck.h"
#include "database/Udata.h"

namespace corvanel {

FormDesign TFlistekm::design() {
    return FormDesign{QStringLiteral("Flistekm"),
                      QStringLiteral("Flistekm"),
                      QPoint(334, 174),
                      QSize(565, 376),
                      false,
                      inactiveCaptionColour()};
}

TFlistekm::TFlistekm(Forms& forms) : TForm(forms.boxes, design()), forms_(forms) {
    DBGrid1 = new TDBGrid(forms.boxes, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Relevés kilométriques"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Supprimer1 = PopupMenu1->addAction(QStringLiteral("Supprimer"));
    Supprimer1->setObjectName(QStringLiteral("Supprimer1"));
    connect(Supprimer1, &QAction::triggered, this, [this] { run([this] { Supprimer1Click(); }); });
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
    });

    btnok = new QPushButton(QStringLiteral("&Ok"), this);
    btnok->setObjectName(QStringLiteral("btnok"));
    connect(btnok, &QPushButton::clicked, this, [this] { run([this] { btnokClick(); }); });

    btnsupprimer = new QPushButton(QStringLiteral("&Supprimer"), this);
    btnsupprimer->setObjectName(QStringLiteral("btnsupprimer"));
    // A click leaves the focus in the grid, so that the row the user sees as
    // current is the one deleted: were the grid to lose the focus, it would
    // first discard an untouched new row and the question would then be about
    // another, stored, reading. The button is still reached with Tab.
    btnsupprimer->setFocusPolicy(Qt::TabFocus);
    connect(btnsupprimer, &QPushButton::clicked, this,
            [this] { run([this] { btnsupprimerClick(); }); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnok);
    buttons->addWidget(btnsupprimer);
    layout->addLayout(buttons);
    setTabOrder(DBGrid1, btnok);
    setTabOrder(btnok, btnsupprimer);
}

void TFlistekm::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dkm);
    DBGrid1->setColumns({cat::km::KM_KM, cat::km::KM_DATE, cat::km::KM_BUS_ID,
                         cat::km::km_bus_numpl, cat::km::km_bus_numid});
    DBGrid1->setCellHint([this](int row, int column, const QString& text) {
        return column == 0 ? kilometresHint(row, text) : CellHint{};
    });
}

CellHint TFlistekm::kilometresHint(int row, const QString& text) const {
    const Tdata& data = *forms_.data;
    const std::optional<double> kilometres = data.conversions().readNumber(text);
    if (!kilometres) return {};
    const TTable& km = data.Tkm;
    const QVariant bus = km.fieldByName(cat::km::KM_BUS_ID).valueAt(row);
    const QDate day = km.fieldByName(cat::km::KM_DATE).valueAt(row).toDate();
    if (!bus.isValid()) return {};
    const std::optional<PreviousReading> previous = findPreviousReading(km, bus.toDouble(), day);
    if (judgeReading(*kilometres, day, previous) == ReadingDoubt::None) return {};
    return CellHint{doubtfulReadingColour(), previousReadingText(*previous, data.conversions())};
}

void TFlistekm::FormActivate() {
    makeDayReadings(*forms_.data, today());
}

void TFlistekm::btnokClick() {
    TTable& km = forms_.data->Tkm;
    if (km.state() == DataSetState::Edit || km.state() == DataSetState::Insert) km.post();
    Close();
}

void TFlistekm::btnsupprimerClick() {
    if (boxes().confirm(confirmDeleteQuestion(), ConfirmStyle::YesDefaultEscapeNo) ==
        BoxAnswer::Yes)
        forms_.data->Tkm.deleteRecord();
}

void TFlistekm::Supprimer1Click() {
    btnsupprimerClick();
}

void TFlistekm::FormClose() {
    if (forms_.CalculEntretienControle) forms_.CalculEntretienControle();
}

}  // namespace corvanel
