#include "windows/mileage/Ulistekm.h"

#include <algorithm>

#include "controls/FormControls.h"
#include "database/ReadingCheck.h"
#include "database/StoredChange.h"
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
    DBGrid1 = makeGrid(forms.boxes, this, QStringLiteral("Relevés kilométriques"));
    Supprimer1 = attachDeletePopup(this, DBGrid1);
    PopupMenu1 = findChild<QMenu*>(QStringLiteral("PopupMenu1"));

    btnok = makeButton(this, QStringLiteral("btnok"), QStringLiteral("&Ok"));
    // A click leaves the focus in the grid, so that the row the user sees as
    // current is the one deleted: were the grid to lose the focus, it would
    // first discard an untouched new row and the question would then be about
    // another, stored, reading. The button is still reached with Tab.
    btnsupprimer = makeButton(this, QStringLiteral("btnsupprimer"), QStringLiteral("&Supprimer"),
                              ClickFocus::Keep);

    layOutList(this, DBGrid1, {}, {btnok, btnsupprimer});
    setTabChain({DBGrid1, btnok, btnsupprimer});

    connectHandler(this, btnok, &QPushButton::clicked, &TFlistekm::btnokClick);
    connectHandler(this, btnsupprimer, &QPushButton::clicked, &TFlistekm::btnsupprimerClick);
    connectHandler(this, Supprimer1, &QAction::triggered, &TFlistekm::Supprimer1Click);
}

void TFlistekm::dataReady() {
    DBGrid1->setDataSource(&forms_.data->Dkm);
    DBGrid1->setColumns({QStringLiteral("KM_KM"), QStringLiteral("KM_DATE"),
                         QStringLiteral("KM_BUS_ID"), QStringLiteral("km_bus_numpl"),
                         QStringLiteral("km_bus_numid")});
    DBGrid1->setCellHint([this](int row, int column, const QString& text) {
        return column == 0 ? kilometresHint(row, text) : CellHint{};
    });
}

CellHint TFlistekm::kilometresHint(int row, const QString& text) const {
    const Tdata& data = *forms_.data;
    const std::optional<double> kilometres = data.conversions().readNumber(text);
    if (!kilometres) return {};
    const TTable& km = data.Tkm;
    const QVariant bus = km.fieldByName(QStringLiteral("KM_BUS_ID")).valueAt(row);
    const QDate day = km.fieldByName(QStringLiteral("KM_DATE")).valueAt(row).toDate();
    if (!bus.isValid()) return {};
    const std::optional<PreviousReading> previous = findPreviousReading(km, bus.toDouble(), day);
    if (judgeReading(*kilometres, day, previous) == ReadingDoubt::None) return {};
    return CellHint{doubtfulReadingColour(), previousReadingText(*previous, data.conversions())};
}

void TFlistekm::FormActivate() {
    Tdata& data = *forms_.data;
    TTable& km = data.Tkm;
    TTable& bus = data.Tbus;
    const QDate day = today();

    km.setIndexName(QStringLiteral("ikm_pk"));
    if (km.locate(QStringLiteral("KM_DATE"), QVariant(day))) return;

    TField& kmBusId = km.fieldByName(QStringLiteral("KM_BUS_ID"));
    TField& kmDate = km.fieldByName(QStringLiteral("KM_DATE"));
    TField& busId = bus.fieldByName(QStringLiteral("BUS_ID"));
    // The day's rows are stored all together or not at all; the last one
    // stays pending, as a row being typed.
    StoredChange change(data);
    bus.first();
    while (!bus.eof()) {
        km.append();  // stores the row appended in the previous pass
        kmBusId.setAsInteger(busId.asInteger());
        kmDate.setAsDate(day);
        bus.next();
    }
    change.commit();
}

void TFlistekm::btnokClick() {
    forms_.data->Tkm.postIfEditing();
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
