// The lookup combo box: shows the value of a lookup field for the current
// record and lets the user choose another row of its lookup table.
//
// Its list shows the result values of the rows the lookup table lets
// through, with the present key's row selected; choosing a row (click, Enter
// in the list, or the up and down arrows on the closed box) writes that row's
// key into the key field, putting the table into Edit first (see
// LookupComboBox.h). Nothing is pending in the box: a choice is written at
// once. Screen readers read the shown value as the box's value.
//
// The value shown is the field's for the current record whenever the box is
// shown, the first time included, and it follows its lookup table: opening
// the lookup table, or changing its rows, shows the value again.
#pragma once

#include "controls/DataControl.h"
#include "controls/LookupComboBox.h"

namespace corvanel {

class TDBLookupComboBox : public LookupComboBox, public DataBound<FieldBinding> {
    Q_OBJECT
  public:
    // Before: boxes outlives the control.
    explicit TDBLookupComboBox(Boxes& boxes, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void showField();
    // Computes the lookup fields of the current record again, then shows
    // the field.
    void refreshValue();

    bool refreshQueued_ = false;
};

}  // namespace corvanel
