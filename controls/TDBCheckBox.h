// The data check box: a check box bound to a boolean field of a data source.
//
// It is ticked when the current record's field is true (empty and false show
// unticked). Clicking it, or pressing Space on it, puts the table into Edit
// through the data source (on a table without rows, a new record) and writes
// the new state into the field at once; when the table cannot be edited the
// box does not change. Its caption is its text, read by screen readers with
// its state.
#pragma once

#include <QCheckBox>

#include "controls/DataControl.h"

namespace corvanel {

class TDBCheckBox : public QCheckBox, public DataBound<FieldDataLink> {
    Q_OBJECT
  public:
    // Before: boxes outlives the control.
    TDBCheckBox(Boxes& boxes, const QString& caption, QWidget* parent = nullptr);

  protected:
    void nextCheckState() override;

  private:
    void showField();

    Boxes& boxes_;
};

}  // namespace corvanel
