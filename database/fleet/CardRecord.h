// How a card window stores the record it shows when the user confirms it,
// and gives the list the record the user worked on.
#pragma once

#include <QString>
#include <functional>

#include "database/cursor/TTable.h"

namespace corvanel {

// Turns `table`'s filter off (which completes the pending change and moves
// to the first row), selects `tag`, posts a change still pending, then makes
// the record the card showed current again, found by its `idField`.
// Before: the controls' typed text has been written (TDataSource::
// updateRecord), so that an untouched new record is told from a typed one.
// After: returns whether the shown record is stored and current; false for
// a new record into which nothing was written (the completion discarded it),
// the first row then being current.
bool storeShownRecord(TTable& table, const QString& idField, const cat::Tag& tag);

// A list's "new" command: appends a record to `table` (its identifier
// allocated) and runs `showCard`, which shows the card on it and answers
// whether the card kept a record current. When it did not (the new record was
// dropped), the record current before the append, found by its `idField`, is
// current again.
void appendAndShowCard(TTable& table, const QString& idField,
                       const std::function<bool()>& showCard);

}  // namespace corvanel
