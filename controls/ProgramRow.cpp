/*
 * The constructor records the pending row's identifier value and the text of each stored field.
 * discardIfUntouched later finds that row again by identifier and compares its stored texts with
 * that record. When they match, it deletes the row under a temporary BeforeDelete handler that
 * notes whether the table's own guard refused. It then returns to the row that was current before.
 */
#include "controls/ProgramRow.h"

#include <exception>

namespace corvanel {

namespace {

// The text of every stored field of the table's current record.
QStringList storedTexts(const TTable& table) {
    QStringList texts;
    for (const TField* f : table.fields())
        if (f->isData()) texts << f->asString();
    return texts;
}

}  // namespace

ProgramRow::ProgramRow(Tdata& data, TTable& table)
    : data_(&data),
      table_(&table),
      identifier_(QString::fromStdString(table.schema().identifier)),
      id_(table.fieldByName(identifier_).value()),
      values_(storedTexts(table)) {}

bool ProgramRow::discardIfUntouched() {
    TTable& t = *table_;
    if (!t.active() || !id_.isValid()) return false;
    t.checkBrowseMode();
    // Read before locate moves the cursor. An empty table gives an invalid QVariant, so nothing is
    // relocated afterwards.
    const QVariant current = t.isEmpty() ? QVariant() : t.fieldByName(identifier_).value();
    if (!t.locate(identifier_, id_)) return false;
    bool removed = false;
    if (storedTexts(t) == values_) {
        // The guard still searches for rows that refer to this one; only its
        // refusal keeps the row.
        bool refused = false;
        const TTable::Handler guard = t.BeforeDelete;
        // The original guard still runs and its exception still aborts the deletion. The wrapper
        // only marks that the refusal came from the guard, so that this one failure can be
        // swallowed below.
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
            // Restored before rethrowing, since the wrapper refers to locals of this call.
            t.BeforeDelete = guard;
            if (!refused) throw;
        }
        t.BeforeDelete = guard;
    }
    // Not relocated when the current row was the one just deleted; the table then stays wherever
    // the deletion left it.
    if (current.isValid() && !(removed && current == id_)) t.locate(identifier_, current);
    return removed;
}

}  // namespace corvanel
