/*
 * Binds a plain-text editor to one field link. The link calls showField when the data changes,
 * takes the text on onUpdateData, and sets read-only when the state changes. Typed changes go from
 * contentsChanged into the link's textChanged. showing_ stops the control's own setPlainText calls
 * from being taken as typing.
 */
#include "controls/TDBMemo.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace corvanel {

TDBMemo::TDBMemo(Boxes& boxes, QWidget* parent) : QPlainTextEdit(parent), DataBound(this, boxes) {
    setTabChangesFocus(true);
    link_.onDataChange = [this] { showField(); };
    link_.onUpdateData = [this] { link_.writeText(toPlainText()); };
    link_.onStateChange = [this] { setReadOnly(!link_.canModify()); };
    connect(document(), &QTextDocument::contentsChanged, this, &TDBMemo::onContentsChanged);
    setReadOnly(true);
}

void TDBMemo::showField() {
    const QString value = link_.fieldText();
    showing_ = true;
    if (toPlainText() != value) setPlainText(value);
    showing_ = false;
    setReadOnly(!link_.canModify());
}

void TDBMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (link_.giveUpTyping()) {
            e->accept();
            return;
        }
        // An Escape with nothing to give up is ignored, so it reaches the parent window.
        e->ignore();
        return;
    }
    if (link_.dropsKey(e, true)) {
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
    // Pasted or dropped text changes the field like typing does.
    if (!link_.allowChange()) return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::onContentsChanged() {
    if (showing_) return;
    link_.textChanged(toPlainText(), [this](const QString& typed) {
        showing_ = true;
        if (toPlainText() != typed) setPlainText(typed);
        showing_ = false;
    });
}

void TDBMemo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    link_.leave(e);
}

}  // namespace corvanel
