#include "controls/TDBMemo.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "ui/Guard.h"

namespace corvanel {

TDBMemo::TDBMemo(Boxes& boxes, QWidget* parent) : QPlainTextEdit(parent), boxes_(boxes) {
    setTabChangesFocus(true);
    link_.onDataChange = [this] { showField(); };
    link_.onUpdateData = [this] {
        TField* f = link_.field();
        if (!f) return;
        if (!link_.editing()) link_.edit();
        f->setAsString(toPlainText());
    };
    link_.onStateChange = [this] { setReadOnly(!link_.canModify()); };
    connect(document(), &QTextDocument::contentsChanged, this, &TDBMemo::onContentsChanged);
    setReadOnly(true);
}

void TDBMemo::setDataSource(TDataSource* source) {
    link_.setDataSource(source);
    nameAfterField(this, link_, givenName_);
}

void TDBMemo::setDataField(const QString& fieldName) {
    link_.setFieldName(fieldName);
    nameAfterField(this, link_, givenName_);
}

void TDBMemo::showField() {
    TField* f = link_.field();
    QString value;
    if (f) {
        try {
            value = f->asString();
        } catch (const std::exception&) {
            value.clear();
        }
    }
    showing_ = true;
    if (toPlainText() != value) setPlainText(value);
    showing_ = false;
    setReadOnly(!link_.canModify());
}

bool TDBMemo::allowChange() {
    if (!link_.canModify()) return false;
    bool editing = false;
    guard(boxes_, [&] { editing = link_.edit(); });
    return editing;
}

void TDBMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (link_.modified()) {
            link_.reset();
            e->accept();
            return;
        }
        e->ignore();
        return;
    }
    if (isModifyingKey(e, true)) {
        if (!acceptsText(link_.field(), e->text()) || !allowChange()) {
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
    // Pasted or dropped text changes the field like typing does.
    if (!allowChange()) return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::onContentsChanged() {
    if (showing_) return;
    if (!link_.editing()) {
        // Changed by other means than a key (undo from the menu...): the
        // table goes into Edit now, keeping the text.
        const QString typed = toPlainText();
        if (!allowChange()) {
            link_.reset();
            return;
        }
        showing_ = true;
        if (toPlainText() != typed) setPlainText(typed);
        showing_ = false;
    }
    link_.setModified(true);
}

void TDBMemo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (!link_.modified()) return;
    try {
        link_.updateData();
    } catch (...) {
        const int failures = link_.failures();
        reportLater(
            this, boxes_, std::current_exception(),
            [this, failures] { return link_.failures() == failures && link_.modified(); },
            [this] { setFocus(Qt::OtherFocusReason); });
    }
}

}  // namespace corvanel
