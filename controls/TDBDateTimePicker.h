// The data date picker: a date picker (date only, drop-down calendar) bound
// to a date field of a data source.
//
// It shows the current record's date and follows the record as it moves or
// is written by any control or code; an empty date (or no record, or a
// closed table) shows blank. Picking a date, in the calendar or by the keys
// of the box, puts the table into Edit through the data source (on a table
// without rows, a new record), as typing into a bound edit box does, and
// writes the date into the field at once: nothing stays pending in it. When
// the table cannot be edited the box shows the field's date again. Dates are
// shown in the format given by setDisplayFormat (the program's short date
// format).
#pragma once

#include <QDateEdit>

#include "controls/DataControl.h"

namespace corvanel {

class TDBDateTimePicker : public QDateEdit, public DataBound<FieldBinding> {
    Q_OBJECT
  public:
    // Before: boxes outlives the control.
    explicit TDBDateTimePicker(Boxes& boxes, QWidget* parent = nullptr);

    // The date shown; a null date when the box shows blank.
    QDate shownDate() const;

  protected:
    // The arrow keys and the wheel step the date; from a blank box the first
    // step picks today.
    void stepBy(int steps) override;

  private:
    void showField();
    void picked(const QDate& date);

    Boxes& boxes_;
    bool showing_ = false;
};

}  // namespace corvanel
