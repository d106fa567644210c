// The data edit: a one-line edit box bound to one field of a data source.
//
// It shows the field's text for the current record. The first key that
// changes the text puts the table into Edit through the data source (on a
// table without rows, a new record); a key the field cannot hold (a letter in
// a numeric field) is dropped. The typed text is written into the field when
// the focus moves to another control of the window, and whenever the table
// completes its pending change or posts (DataLink). A refused text reaches
// the error box through the guard and stays in the box. Escape gives the
// typed text up for the field's. A string field's size limits the text.
#pragma once

#include <QLineEdit>

#include "controls/DataControl.h"

namespace corvanel {

class TDBEdit : public QLineEdit, public DataBound<FieldBinding> {
    Q_OBJECT
  public:
    // Before: boxes outlives the control.
    explicit TDBEdit(Boxes& boxes, QWidget* parent = nullptr);

    // Whether the box holds typed text not yet written into the field.
    bool modified() const { return link_.modified(); }
    // Writes the typed text into the field now (throws on refusal).
    void updateRecord() { link_.updateData(); }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void showField();
    void onTextEdited();
    void updateLook();

    bool showing_ = false;
};

}  // namespace corvanel
