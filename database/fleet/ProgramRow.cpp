/*
 * Implements the untouched-row rule. start() appends a row, writes the program's values, and
 * snapshots the new identifier and the text of every stored field. untouched() compares the
 * current record with that snapshot. discardIfUntouched() either cancels the still-pending row or
 * deletes the stored one, then restores the row that was current before. storeUnlessUntouched()
 * only completes a pending edit or insert.
 */
#include "database/fleet/ProgramRow.h"

#include <exception>
#include <utility>

#include "database/Udata.h"

namespace corvanel {

namespace {

// The text of every stored field of the table's current record.
QStringList storedTexts(const TTable& table) {
    // Only data fields are kept, in table.fields() order, so snapshots are compared position by
    // position.
    QStringList texts;
    for (const TField* f : table.fields())
        if (f->isData()) texts << f->asString();
    return texts;
}

bool editing(const TTable& table) {
    return table.state() == DataSetState::Edit || table.state() == DataSetState::Insert;
}

}  // namespace

void storeUnlessUntouched(TTable& table) {
    if (editing(table)) table.checkBrowseMode();
}

ProgramRow::ProgramRow(Tdata& data, TTable& table, QVariant before)
    : data_(&data),
      table_(&table),
      identifier_(QString::fromStdString(table.schema().identifier)),
      before_(std::move(before)),
      id_(table.fieldByName(identifier_).value()),
      values_(storedTexts(table)) {}

ProgramRow ProgramRow::start(Tdata& data, TTable& table, const Values& values) {
    const QString identifier = QString::fromStdString(table.schema().identifier);
    table.checkBrowseMode();
    // Captured before the append so it can be restored; an empty table gives an invalid variant,
    // and nothing is relocated later.
    const QVariant before = table.isEmpty() ? QVariant() : table.fieldByName(identifier).value();
    table.append();
    // The values are written before the ProgramRow is constructed, so the snapshot includes them.
    for (const auto& [field, value] : values) table.fieldByName(field).setValue(value);
    return ProgramRow(data, table, before);
}

bool ProgramRow::untouched() const {
    const TTable& t = *table_;
    // The table must be active, the id valid, a row current, that row's identifier equal to id_,
    // and every stored text unchanged.
    return t.active() && id_.isValid() && t.currentRow() >= 0 &&
           t.fieldByName(identifier_).value() == id_ && storedTexts(t) == values_;
}

bool ProgramRow::discardIfUntouched() {
    TTable& t = *table_;
    if (!t.active() || !id_.isValid()) return false;
    // While the row is still the pending insert, the data source's controls write their typed text
    // first, so typing counts as a change.
    if (t.state() == DataSetState::Insert && t.fieldByName(identifier_).value() == id_) {
        // Still pending: what the user typed and has not written yet counts.
        if (TDataSource* source =
                data_->findDataSource(QString::fromStdString(t.schema().dataSource)))
            source->updateRecord();
        if (t.state() == DataSetState::Insert && untouched()) {
            t.cancel();
            if (before_.isValid()) t.locate(identifier_, before_);
            return true;
        }
    }
    // Otherwise the pending change is completed and the current row is remembered so it can be
    // made current again.
    t.checkBrowseMode();
    const QVariant current = t.isEmpty() ? QVariant() : t.fieldByName(identifier_).value();
    // The row is no longer stored (dropped or already deleted), so there is nothing to remove.
    if (!t.locate(identifier_, id_)) return false;
    bool removed = false;
    if (untouched()) {
        // The guard still searches for rows that refer to this one; only its
        // refusal keeps the row.
        bool refused = false;
        // Wraps BeforeDelete to record whether the guard itself threw. Only the guard's refusal is
        // swallowed below; any other deletion failure is rethrown. The original handler is
        // restored on every path.
        const TTable::Handler guard = t.BeforeDelete;
        t.BeforeDelete = [&guard, &refused](TTable& table) {
            if (!guard) return;
            try {
                guard(table);
            } catch (...) {
                refused = true;
                throw;
            }
        };
        try {
            Tdata::QuietDeletions quiet(*data_);
            t.deleteRecord();
            removed = true;
        } catch (...) {
            t.BeforeDelete = guard;
            if (!refused) throw;
        }
        t.BeforeDelete = guard;
    }
    // The previous row is made current again unless it was the row just removed.
    if (current.isValid() && !(removed && current == id_)) t.locate(identifier_, current);
    return removed;
}

}  // namespace corvanel
