// New rows the program starts for the user, and when they are kept.
//
// The program starts rows of its own: the analysis, visit or inspection the
// bus list starts for the current bus before it shows the bus's history, the
// order "&Nouveau" starts with its number and date, the operation "&Détail"
// starts, the line or reading a grid starts when the user moves down past its
// last row. Such a row becomes a record only when the user types into it. A
// row that still holds nothing but what the program put into it is
// untouched, and an untouched row is never stored by "&Ok", by closing its
// window or by moving away from it.
//
// The rule has two forms, by what the program put into the row:
//  - Nothing but the identifier its cursor allocated (the operation, a grid's
//    row): the cursor itself tells, since only writes made after the row was
//    started count as a modification. Completing the pending change drops
//    such a row (TTable::checkBrowseMode), where a post would store it: a
//    window's "&Ok" stores with storeUnlessUntouched().
//  - Values of the program's own (the bus, the order's number): those writes
//    count as a modification, so a ProgramRow remembers the row as the
//    program left it, and discardIfUntouched() removes it when the window
//    that showed it closes, if it still holds just that.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

#include "database/cursor/TTable.h"

namespace corvanel {

class Tdata;

// A window's "&Ok" on `table`: in Edit or Insert, the bound controls write
// their typed text, then a row with anything written into it is stored and a
// new row nothing was written into is dropped, as moving away drops it
// (post() would store it, empty). Nothing in Browse. Throws what the
// completion throws (a refused text, a failing write: the row stays pending).
void storeUnlessUntouched(TTable& table);

class ProgramRow {
  public:
    using Values = std::vector<std::pair<QString, QVariant>>;

    // Starts a row for the user: appends a row to `table` (which completes
    // its pending change first; the identifier is allocated), writes each of
    // `values` into its field (field name, value as TField::setValue takes
    // it) and remembers the row as the program left it: its identifier and
    // the text of each stored field. The new row is pending and current.
    // Before: table is open and has an identifier field; data and table
    // outlive the result. Throws what the append or a write throws (a
    // failed write leaves the new row pending).
    static ProgramRow start(Tdata& data, TTable& table, const Values& values);

    // The identifier the row was given.
    const QVariant& id() const { return id_; }

    // Whether the current record of the table, pending or stored, is this
    // row holding exactly what was remembered (the user typed nothing into
    // it, or took back what was typed). Text typed into a bound control and
    // not yet written does not count here: see discardIfUntouched.
    bool untouched() const;

    // Makes sure the row is no record if the user left it untouched.
    // While it is still the pending new row: the table's data source has
    // its controls write their typed text, and an untouched row is
    // cancelled, nothing of it reaching the files; the row current before
    // start() is current again when it is still there. Otherwise the
    // table's pending change is completed, and the row, when it is stored
    // and untouched, is removed without a question unless a row of another
    // table refers to it; the row current before stays current when it is
    // still there (else the one the deletion leaves). Returns whether the
    // row was cancelled or removed. Throws a failure other than the deletion
    // guard's refusal.
    bool discardIfUntouched();

  private:
    ProgramRow(Tdata& data, TTable& table, QVariant before);

    Tdata* data_;
    TTable* table_;
    QString identifier_;
    QVariant before_;  // identifier of the row current before start()
    QVariant id_;
    QStringList values_;  // per stored field, in the table's field order
};

}  // namespace corvanel
