#include "controls/TDBDateTimePicker.h"

#include <QCalendarWidget>

#include "ui/Guard.h"

namespace corvanel {

namespace {
// The box's lowest date stands for "no date" and shows as a blank.
const QDate kBlank(1752, 9, 14);
}  // namespace

TDBDateTimePicker::TDBDateTimePicker(Boxes& boxes, QWidget* parent)
    : QDateEdit(parent), DataBound(this, boxes), boxes_(boxes) {
    setCalendarPopup(true);
    setMinimumDate(kBlank);
    setSpecialValueText(QStringLiteral(" "));
    link_.onDataChange = [this] { showField(); };
    link_.onStateChange = [this] { showField(); };
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) { picked(d); });
    // A blank box opens its calendar on today's month, not on the blank date.
    connect(calendarWidget(), &QCalendarWidget::currentPageChanged, this, [this](int year, int) {
        if (year == kBlank.year() && date() == kBlank)
            calendarWidget()->setCurrentPage(QDate::currentDate().year(),
                                             QDate::currentDate().month());
    });
    showField();
}

QDate TDBDateTimePicker::shownDate() const {
    return date() == kBlank ? QDate() : date();
}

void TDBDateTimePicker::stepBy(int steps) {
    if (shownDate().isNull()) {
        setDate(QDate::currentDate());
        return;
    }
    QDateEdit::stepBy(steps);
}

void TDBDateTimePicker::showField() {
    QDate d;
    if (TField* f = link_.field()) {
        try {
            d = f->asDate();
        } catch (const std::exception&) {
            d = QDate();
        }
    }
    showing_ = true;
    setDate(d.isValid() ? d : kBlank);
    showing_ = false;
}

void TDBDateTimePicker::picked(const QDate& date) {
    if (showing_) return;
    guard(boxes_, [this, date] {
        TField* f = link_.field();
        if (!f || !link_.canModify() || !link_.edit()) return;
        f->setAsDate(date == kBlank ? QDate() : date);
    });
    // Shows what the field holds: the date picked, or the former one when
    // the table refused.
    showField();
}

}  // namespace corvanel
