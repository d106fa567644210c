// A row that the program starts in a table for a window: the new analysis,
// visit or inspection that the bus list starts for the current bus before it
// shows the bus's history. The window keeps the row while it is open (its
// filter stores it); when the window closes, a row the user never typed in
// holds nothing anybody wrote and is removed without a question.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include "database/TTable.h"
#include "database/Udata.h"

namespace corvanel {

class ProgramRow {
  public:
    // Remembers the pending new row of `table`: its identifier and the text
    // of each of its stored fields as the program left them.
    // Before: table is in Insert on the new row, its identifier (the
    // catalogue's identifier field) allocated; data and table outlive this.
    ProgramRow(Tdata& data, TTable& table);

    // Completes the table's pending change, then removes the row when it is
    // stored and still holds exactly what was remembered (the user typed
    // nothing into it, or took back what was typed), unless a row of another
    // table refers to it; no question is asked. The row current before stays
    // current when it is still there (else the one the deletion leaves).
    // Returns whether the row was removed. Throws a failure other than the
    // deletion guard's refusal.
    bool discardIfUntouched();

  private:
    Tdata* data_;
    TTable* table_;
    QString identifier_;
    QVariant id_;
    QStringList values_;  // per stored field, in the table's field order
};

}  // namespace corvanel
