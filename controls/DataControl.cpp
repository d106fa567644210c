/*
 * Implements the key and character filters, the deferred error report and the link between a
 * control and one field. A FieldDataLink registers with its data source and connects four of its
 * signals, each of which ends in reset(), which forgets typed text and redraws through
 * onDataChange; unbind() undoes both before the source changes or the link is destroyed.
 * FieldBinding adds the control's side on top of the link: starting the edit, writing text,
 * dropping keys and writing on focus loss. It turns the table's refusals into error boxes, either
 * at once through guard or later through reportLater.
 */
#include "controls/DataControl.h"

#include <QKeySequence>
#include <QTimer>
#include <QWidget>

#include "ui/Guard.h"

namespace corvanel {

bool isModifyingKey(const QKeyEvent* e, bool multiLine) {
    // The standard shortcuts are checked first: Ctrl+V and the like would otherwise fall under the
    // Control rule below and count as not changing the text.
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
        e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord) ||
        e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine))
        return true;
    switch (e->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // With Alt or Meta held, Backspace and Delete are treated as shortcuts, not edits.
            return !(e->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Even in a multi-line box, Ctrl+Enter and Alt+Enter are left to act as shortcuts.
            return multiLine && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return false;
        default:
            break;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Ctrl alone means a shortcut, but Ctrl together with Alt goes on to the text test, so a
    // printable character typed that way still counts.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) return false;
    if (mods & Qt::MetaModifier) return false;
    const QString text = e->text();
    // Keys without text, such as arrows and function keys, and keys whose text holds a control
    // character change nothing.
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isPrint()) return false;
    return true;
}

bool acceptsChar(const TField* f, QChar c) {
    if (!f || !f->isData()) return true;
    switch (f->type()) {
        case FieldType::Float:
        case FieldType::SmallInt:
        case FieldType::Integer: {
            // The check below 128 keeps only ASCII digits, since isDigit also accepts the digits
            // of other scripts.
            if (c.isDigit() && c.unicode() < 128) return true;
            if (c == u'+' || c == u'-' || c == u'e' || c == u'E') return true;
            const QString sep = f->dataSet().conversions().decimalSeparator();
            // With "," as the separator, ',' passes and '.' is refused; a separator longer than
            // one character accepts no character.
            return sep.size() == 1 && c == sep.front();
        }
        default:
            return true;
    }
}

bool acceptsText(const TField* f, const QString& text) {
    for (QChar c : text)
        // Backspace and Delete carry a control character, not typed text.
        if (c.category() != QChar::Other_Control && !acceptsChar(f, c)) return false;
    return true;
}

void reportLater(QObject* context, Boxes& boxes, std::exception_ptr error,
                 std::function<bool()> stillRelevant, std::function<void()> after) {
    QTimer::singleShot(0, context, [&boxes, error, stillRelevant, after] {
        if (stillRelevant && !stillRelevant()) return;
        // The error is rethrown inside guard so that it reaches the error box the same way as any
        // handler's exception; `after` still runs once guard has caught it.
        guard(boxes, [error] { std::rethrow_exception(error); });
        if (after) after();
    });
}

void nameAfterField(QWidget* control, const FieldDataLink& link, QString& given) {
    const QString current = control->accessibleName();
    // A name equal to `given` is the one this function set, so it is replaced, and a change of
    // field renames the control.
    if (!current.isEmpty() && current != given) return;
    TField* f = link.field();
    // When no field is found yet (for example before the table opens), the bare field name still
    // names the control.
    given = f ? f->displayLabel() : link.fieldName();
    control->setAccessibleName(given);
}

// ---- FieldDataLink ---------------------------------------------------------

FieldDataLink::FieldDataLink(QObject* parent) : QObject(parent) {}

FieldDataLink::~FieldDataLink() {
    // The source must stop calling updateData on this link before the link is gone.
    unbind();
}

void FieldDataLink::setDataSource(TDataSource* source) {
    if (source == source_) return;
    // unbind() needs the old source_ to remove the link, so it runs before source_ is replaced;
    // reset() comes last so the control shows the new field.
    unbind();
    source_ = source;
    bind();
    reset();
    if (onStateChange) onStateChange();
}

void FieldDataLink::setFieldName(const QString& name) {
    fieldName_ = name;
    reset();
    if (onStateChange) onStateChange();
}

void FieldDataLink::bind() {
    if (!source_) return;
    source_->addLink(this);
    // The connections are kept so that unbind() drops exactly these, leaving the object's other
    // connections alone.
    connections_.push_back(
        connect(source_, &TDataSource::recordChanged, this, [this] { reset(); }));
    connections_.push_back(
        connect(source_, &TDataSource::dataSetChanged, this, [this] { reset(); }));
    connections_.push_back(connect(source_, &TDataSource::fieldChanged, this, [this](TField* f) {
        // Only a change of the bound field redraws; writes to other fields leave typed text in
        // place.
        if (f && f == field()) reset();
    }));
    connections_.push_back(connect(source_, &TDataSource::stateChanged, this, [this] {
        // Typed text outlives neither a post nor a cancel.
        if (modified_ && !editing()) reset();
        if (onStateChange) onStateChange();
    }));
}

void FieldDataLink::unbind() {
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    // source_ is a QPointer, so a source already destroyed reads as null here and removeLink is
    // skipped.
    if (source_) source_->removeLink(this);
}

TTable* FieldDataLink::table() const {
    return source_ ? source_->dataSet() : nullptr;
}

TField* FieldDataLink::field() const {
    TTable* t = table();
    return t && !fieldName_.isEmpty() ? t->findField(fieldName_) : nullptr;
}

bool FieldDataLink::active() const {
    TTable* t = table();
    return t && t->active();
}

bool FieldDataLink::editing() const {
    TTable* t = table();
    return t && t->isEditing();
}

void FieldDataLink::setReadOnly(bool on) {
    readOnly_ = on;
    if (onStateChange) onStateChange();
}

bool FieldDataLink::canModify() const {
    // A source that does not allow automatic editing makes typing refused in every bound control.
    if (readOnly_ || !active() || !source_ || !source_->autoEdit()) return false;
    TField* f = field();
    return f && f->role() != FieldRole::Calculated;
}

bool FieldDataLink::edit() {
    if (!source_) return false;
    source_->edit();
    // The table's state is read back because the source may decline to edit without throwing.
    return editing();
}

void FieldDataLink::reset() {
    modified_ = false;
    if (onDataChange) onDataChange();
}

void FieldDataLink::updateData() {
    // With nothing typed, a post does not overwrite the field with the control's old text.
    if (!modified_) return;
    try {
        if (onUpdateData) onUpdateData();
    } catch (...) {
        // The count grows before the rethrow, so a report deferred by leave() can tell whether a
        // later write failed too.
        ++failures_;
        throw;
    }
    // Only reached on success, so a refused text stays pending.
    modified_ = false;
}

// ---- FieldBinding ----------------------------------------------------------

FieldBinding::FieldBinding(QWidget* control, Boxes& boxes) : control_(control), boxes_(boxes) {}

void FieldBinding::setDataSource(TDataSource* source) {
    FieldDataLink::setDataSource(source);
    nameControl();
}

void FieldBinding::setFieldName(const QString& name) {
    FieldDataLink::setFieldName(name);
    nameControl();
}

void FieldBinding::nameControl() {
    nameAfterField(control_, *this, givenName_);
}

QString FieldBinding::fieldText() const {
    TField* f = field();
    if (!f) return {};
    try {
        return f->asString();
    } catch (const std::exception&) {
        return {};
    }
}

bool FieldBinding::allowChange() {
    if (!canModify()) return false;
    bool editing = false;
    // guard shows and swallows the refusal, so `editing` then stays false.
    guard(boxes_, [&] { editing = edit(); });
    return editing;
}

void FieldBinding::writeText(const QString& text) {
    TField* f = field();
    if (!f) return;
    // A post between typing and writing may have taken the table out of Edit.
    if (!editing()) edit();
    f->setAsString(text);
}

bool FieldBinding::dropsKey(const QKeyEvent* e, bool multiLine) {
    // acceptsText runs first, so a key the field cannot hold is dropped without ever putting the
    // table into Edit.
    return isModifyingKey(e, multiLine) && (!acceptsText(field(), e->text()) || !allowChange());
}

bool FieldBinding::giveUpTyping() {
    if (!modified()) return false;
    reset();
    return true;
}

void FieldBinding::textChanged(const QString& text,
                               const std::function<void(const QString&)>& restore) {
    // When the table is already editing, the change came from a key that dropsKey let through, so
    // no edit needs to start here.
    if (!editing()) {
        if (!allowChange()) {
            reset();
            return;
        }
        // Entering Edit redraws the field's value through onDataChange, which would lose the new
        // text unless it is put back.
        restore(text);
    }
    setModified(true);
}

void FieldBinding::leave(const QFocusEvent* e) {
    // A deactivated window or an open popup takes the focus only for a while, so the text stays
    // pending.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (!modified()) return;
    try {
        updateData();
    } catch (...) {
        // With failed = 2, a later refused leave makes failures() 3, so this report is dropped and
        // the later one shows its own error; the report is also dropped once the text is written
        // or given up.
        const int failed = failures();
        reportLater(
            control_, boxes_, std::current_exception(),
            [this, failed] { return failures() == failed && modified(); },
            [this] { control_->setFocus(Qt::OtherFocusReason); });
    }
}

}  // namespace corvanel
