// What the data-aware controls share: the link between one control and one
// field of a data source's table, the rules about which keys change a text,
// and the deferred report of a refusal met while the focus was leaving a
// control.
//
// A control bound to a field shows the current record's value of that field.
// Typing into it first puts the table into Edit through the data source (on a
// table without rows that starts a new record). What the user typed is
// "pending" until it is written into the field: when the control loses the
// focus, and whenever the table completes its pending change or posts (the
// table asks every bound control through DataLink::updateData first).
#pragma once

#include <QFocusEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <utility>

#include "database/Boxes.h"
#include "database/cursor/TDataSource.h"
#include "database/cursor/TField.h"
#include "database/cursor/TTable.h"

namespace corvanel {

// Whether the key press would change the text of an edit box: printable text,
// Backspace, Delete, paste, cut, undo, redo, and Enter in a multi-line box.
bool isModifyingKey(const QKeyEvent* e, bool multiLine);

// Whether character c may be typed into field f: a numeric field accepts
// only digits, signs, the letter E in either case and the locale's decimal
// separator; any other field (or none) accepts every character.
bool acceptsChar(const TField* f, QChar c);

// Whether every character of text may be typed into f (see acceptsChar).
bool acceptsText(const TField* f, const QString& text);

// Shows `error` in the error box through the guard on the next turn of the
// event loop, unless `stillRelevant` (when given) answers false by then; then
// runs `after` (when given). Nothing happens once `context` is destroyed.
// For refusals met while the focus leaves a control: a modal box opened in
// the middle of a focus change would break the click that moved the focus.
void reportLater(QObject* context, Boxes& boxes, std::exception_ptr error,
                 std::function<bool()> stillRelevant = {}, std::function<void()> after = {});

// The link between a control and one field of a data source's table.
//
// The control provides two callbacks: onDataChange shows the field's value
// (called whenever the current record moves, the rows are read again, or the
// field is written, by whatever control or code); onUpdateData writes the
// control's pending text into the field. The link registers itself with the
// data source so that a completion or post writes the pending text first.
class FieldDataLink : public QObject, public DataLink {
    Q_OBJECT
  public:
    explicit FieldDataLink(QObject* parent = nullptr);
    ~FieldDataLink() override;

    // Binds to `source` (null unbinds) and shows the field's value.
    // Before: source outlives this link or is unbound first.
    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return source_; }
    // The field is found by name, without regard to case, in the data
    // source's table each time it is needed. Shows its value.
    void setFieldName(const QString& name);
    const QString& fieldName() const { return fieldName_; }

    // The data source's table, or null.
    TTable* table() const;
    // The field object named fieldName() in table(), or null (no table, or a
    // name the table does not have).
    TField* field() const;
    // Whether the table is open.
    bool active() const;
    // Whether the table is in Edit or Insert.
    bool editing() const;

    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool on);
    // Whether typing may change the field now: a stored or lookup field of an
    // open table, and the control not read-only.
    bool canModify() const;

    // Puts the table into Edit through the data source (nothing in Edit or
    // Insert; on a table without rows, a new record). Before: canModify().
    // Throws what the table's edit throws. Returns whether the table is now
    // in Edit or Insert (false when the data source does not allow editing).
    bool edit();

    // Whether the control holds typed text not yet written into the field.
    bool modified() const { return modified_; }
    void setModified(bool on) { modified_ = on; }

    // Shows the field's value again (onDataChange) and forgets typed text.
    void reset();

    // DataLink: when modified(), runs onUpdateData and clears modified().
    // A refusal propagates, the typed text and modified() are kept and
    // failures() grows by one.
    void updateData() override;
    // How many writes of typed text have been refused so far.
    int failures() const { return failures_; }

    std::function<void()> onDataChange;
    std::function<void()> onUpdateData;
    // The table's state changed (open, closed, Edit, Browse...).
    std::function<void()> onStateChange;

  private:
    void bind();
    void unbind();

    QPointer<TDataSource> source_;
    QString fieldName_;
    bool readOnly_ = false;
    bool modified_ = false;
    int failures_ = 0;
    std::vector<QMetaObject::Connection> connections_;
};

// Gives `control` the display label of the link's field as its accessible
// name, unless the control has a name of its own (one other than the name
// this function gave it last time, kept in `given`).
void nameAfterField(QWidget* control, const FieldDataLink& link, QString& given);

// What every data-aware control does with its link, written once: binding
// to a data source and a field (the field's display label names the control
// for screen readers unless it has a name of its own), reading the field's
// text, starting an edit on the first change, writing the control's text
// into the field, and writing pending text when the focus leaves.
class FieldBinding : public FieldDataLink {
    Q_OBJECT
  public:
    // Before: control and boxes outlive the binding.
    FieldBinding(QWidget* control, Boxes& boxes);

    // FieldDataLink's, then the control is named after the field.
    void setDataSource(TDataSource* source);
    void setFieldName(const QString& name);

    // The current record's value of the field as text; "" without a field or
    // when the value cannot be read.
    QString fieldText() const;

    // Before a change of the control's text: whether it may change the
    // field now. Puts the table into Edit through the data source (on a
    // table without rows, a new record); a refusal of the table reaches the
    // error box and answers false.
    bool allowChange();

    // Writes `text` into the field (putting the table into Edit when it has
    // left it); nothing without a field. Throws the field's refusal. The
    // onUpdateData of a control whose pending change is its text.
    void writeText(const QString& text);

    // For a control whose pending change is its text (an edit box, a memo).
    //
    // Whether the key press must be dropped before it reaches the control: a
    // key that would change the text (see isModifyingKey) but is one the
    // field cannot hold, or the table refuses to go into Edit (the refusal
    // reaches the error box).
    bool dropsKey(const QKeyEvent* e, bool multiLine);
    // Escape: gives the typed text up for the field's value and answers
    // true; false when nothing was typed (the key is then the control's).
    bool giveUpTyping();
    // The control's text changed to `text`, which is pending from now on.
    // Changed by other means than a key (pasted from a menu, dropped,
    // undone), it first puts the table into Edit, which shows the field's
    // value again: `restore(text)` then shows the text again. When the table
    // refuses, the field's value stays shown and nothing is pending.
    void textChanged(const QString& text, const std::function<void(const QString&)>& restore);

    // The control lost the focus. A move to another control of the window
    // writes the pending text; a box, a menu or another window taking the
    // focus for a while does not. A refusal reaches the error box on the next
    // turn of the event loop (unless the text was written or given up
    // meanwhile) and the focus comes back to the control.
    void leave(const QFocusEvent* e);

  private:
    void nameControl();

    QWidget* control_;
    Boxes& boxes_;
    QString givenName_;  // the accessible name this binding gave the control
};

// What a data-aware control shows of its link, written once: which data
// source and which field it is bound to, and whether it may change the
// field. Link is FieldDataLink, or FieldBinding for a control named after
// its field and holding typed text (see above); the control reaches it as
// link_.
template <class Link>
class DataBound {
  public:
    // Binds to `source` (null unbinds) and shows the field's value.
    // Before: source outlives the control or is unbound first.
    void setDataSource(TDataSource* source) { link_.setDataSource(source); }
    TDataSource* dataSource() const { return link_.dataSource(); }
    // The field's name, found without regard to case in the data source's
    // table each time it is needed.
    void setDataField(const QString& fieldName) { link_.setFieldName(fieldName); }
    const QString& dataField() const { return link_.fieldName(); }
    // The bound field, or null (no table, or a name the table does not have).
    TField* field() const { return link_.field(); }
    // A read-only control never changes its field.
    void setReadOnlyField(bool on) { link_.setReadOnly(on); }
    // Both at once: setDataSource(source), then setDataField(fieldName).
    void bindTo(TDataSource* source, const QString& fieldName) {
        setDataSource(source);
        setDataField(fieldName);
    }

  protected:
    template <class... Args>
    explicit DataBound(Args&&... args) : link_(std::forward<Args>(args)...) {}
    ~DataBound() = default;

    Link link_;
};

}  // namespace corvanel
