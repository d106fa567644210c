#include "windows/mileage/Ulistekm.h"

#include <algorithm>

#include "controls/FormControls.h"
#include "database/Udata.h"
#include "database/fleet/DayReadings.h"
#include "database/fleet/ReadingCheck.h"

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
    // While the window is open, a reading the check doubts is stored only
    // once the user says so.
    forms_.data->Tkm.BeforePost = [this](TTable& km) { confirmReading(km); };
}

void TFlistekm::confirmReading(const TTable& km) {
    const std::optional<DoubtfulReading> doubt = judgeCurrentReading(km);
    if (!doubt) return;
    const TField* plate = km.findField(cat::km::km_bus_numpl);
    const QString question = doubtfulReadingQuestion(*doubt, plate ? plate->asString() : QString(),
                                                     forms_.data->conversions());
    if (boxes().confirmDoubt(question, correctReadingButton(), storeReadingAnywayButton()) !=
        BoxAnswer::Yes)
        throw Cancelled();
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
    forms_.data->Tkm.BeforePost = nullptr;
    if (forms_.CalculEntretienControle) forms_.CalculEntretienControle();
}

}  // namespace corvanel
