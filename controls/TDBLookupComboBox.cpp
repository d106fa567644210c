#include "controls/TDBLookupComboBox.h"

#include <QTimer>

#include "ui/Guard.h"

namespace corvanel {

TDBLookupComboBox::TDBLookupComboBox(Boxes& boxes, QWidget* parent)
    : LookupComboBox(boxes, parent), DataBound(this, boxes) {
    link_.onDataChange = [this] { showField(); };
    link_.onStateChange = [this] { showField(); };
    // A hidden box shows the value again when it is next shown.
    connect(this, &LookupComboBox::lookupTableChanged, this, [this] {
        if (refreshQueued_ || !isVisible()) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            refreshValue();
        });
    });
    showField();
}

void TDBLookupComboBox::showField() {
    TField* f = link_.field();
    const bool lookup = f && f->role() == FieldRole::Lookup;
    setLookupField(lookup ? f : nullptr);
    setAllowChoice(lookup && link_.canModify());
    setDisplayText(link_.fieldText());
}

void TDBLookupComboBox::refreshValue() {
    TField* f = link_.field();
    TTable* table = link_.table();
    if (f && !f->isData() && table && table->active())
        guard(boxes(), [table] { table->refreshLookupFields(); });
    showField();
}

void TDBLookupComboBox::showEvent(QShowEvent* e) {
    // The value is computed again each time the box is shown: its lookup
    // table may have been opened or changed since the current record was
    // read.
    refreshValue();
    LookupComboBox::showEvent(e);
}

void TDBLookupComboBox::focusOutEvent(QFocusEvent* e) {
    LookupComboBox::focusOutEvent(e);
    // Nothing is pending in the box (a choice is written at once): leaving
    // it writes nothing, by the same path as the other controls.
    link_.leave(e);
}

}  // namespace corvanel
