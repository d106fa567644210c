#include "controls/TDBEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "ui/Guard.h"

namespace corvanel {

TDBEdit::TDBEdit(Boxes& boxes, QWidget* parent) : QLineEdit(parent), boxes_(boxes) {
    link_.onDataChange = [this] { showField(); };
    link_.onUpdateData = [this] {
        TField* f = link_.field();
        if (!f) return;
        if (!link_.editing()) link_.edit();
        f->setAsString(text());
    };
    link_.onStateChange = [this] { updateLook(); };
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::onTextEdited);
    updateLook();
}

void TDBEdit::setDataSource(TDataSource* source) {
    link_.setDataSource(source);
    nameAfterField(this, link_, givenName_);
}

void TDBEdit::setDataField(const QString& fieldName) {
    link_.setFieldName(fieldName);
    nameAfterField(this, link_, givenName_);
}

void TDBEdit::showField() {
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
    setText(value);
    setCursorPosition(0);
    showing_ = false;
    updateLook();
}

void TDBEdit::updateLook() {
    TField* f = link_.field();
    const int limit = f && f->type() == FieldType::String && f->size() > 0 ? f->size() : 32767;
    if (maxLength() != limit) {
        showing_ = true;
        setMaxLength(limit);
        showing_ = false;
    }
    setReadOnly(!link_.canModify());
}

void TDBEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (link_.modified()) {
            link_.reset();
            selectAll();
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (isModifyingKey(e, false)) {
        if (!link_.canModify() || !acceptsText(link_.field(), e->text())) {
            e->accept();
            return;
        }
        bool editing = false;
        guard(boxes_, [&] { editing = link_.edit(); });
        if (!editing) {
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TDBEdit::onTextEdited() {
    if (showing_) return;
    if (!link_.editing()) {
        // Text changed without a key (pasted from the menu, dropped): the
        // table goes into Edit now, keeping the text.
        const QString typed = text();
        bool editing = false;
        guard(boxes_, [&] {
            if (link_.canModify()) editing = link_.edit();
        });
        if (!editing) {
            link_.reset();
            return;
        }
        showing_ = true;
        setText(typed);
        showing_ = false;
    }
    link_.setModified(true);
}

void TDBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Only a move to another control of the window leaves the box; a box or
    // a menu taking the focus for a while does not.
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
