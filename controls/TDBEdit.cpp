/*
 * Relays between a one-line edit and its field link: the link pushes the field's text in through
 * showField, takes the typed text through onUpdateData and hears of each user edit. showing_ marks
 * text the code sets itself, so it is not taken for typing.
 */
#include "controls/TDBEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace corvanel {

TDBEdit::TDBEdit(Boxes& boxes, QWidget* parent) : QLineEdit(parent), DataBound(this, boxes) {
    link_.onDataChange = [this] { showField(); };
    link_.onUpdateData = [this] { link_.writeText(text()); };
    link_.onStateChange = [this] { updateLook(); };
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::onTextEdited);
    updateLook();
}

void TDBEdit::showField() {
    showing_ = true;
    setText(link_.fieldText());
    setCursorPosition(0);
    showing_ = false;
    updateLook();
}

void TDBEdit::updateLook() {
    TField* f = link_.field();
    // A string field with a positive size limits the text to that size; any other field, or none,
    // gets 32767, QLineEdit's default.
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
        // Escape first gives up the typed text and selects the field's; with nothing typed it goes
        // to the base class.
        if (link_.giveUpTyping()) {
            selectAll();
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (link_.dropsKey(e, false)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TDBEdit::onTextEdited() {
    if (showing_) return;
    link_.textChanged(text(), [this](const QString& typed) {
        showing_ = true;
        setText(typed);
        showing_ = false;
    });
}

void TDBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    link_.leave(e);
}

}  // namespace corvanel
