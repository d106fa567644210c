// The data memo: a multi-line text box bound to one field of a data source
// (a memo field, or any field shown as text).
//
// It follows the data edit's rules (TDBEdit.h): the first key that changes
// the text puts the table into Edit through the data source; the text is
// written into the field when the focus moves to another control of the
// window and whenever the table completes its pending change or posts; a
// refusal reaches the error box and the text stays; Escape gives the typed
// text up. Enter starts a new line; Tab moves the focus on.
#pragma once

#include <QPlainTextEdit>

#include "controls/DataControl.h"

namespace corvanel {

class TDBMemo : public QPlainTextEdit, public DataBound<FieldBinding> {
    Q_OBJECT
  public:
    // Before: boxes outlives the control.
    explicit TDBMemo(Boxes& boxes, QWidget* parent = nullptr);

    // The text shown.
    QString text() const { return toPlainText(); }
    bool modified() const { return link_.modified(); }
    // Writes the typed text into the field now (throws on refusal).
    void updateRecord() { link_.updateData(); }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    void showField();
    void onContentsChanged();

    bool showing_ = false;
};

}  // namespace corvanel
