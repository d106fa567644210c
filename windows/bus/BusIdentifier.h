// The bus identifier typed in a bus window: every other table refers to a
// bus by its BUS_ID, so a bus is never stored without one, never with the
// identifier of another bus, and a bus that other rows refer to never
// changes its identifier (its history would be left pointing at nothing).
#pragma once

#include <QString>
#include <QVariant>

namespace corvanel {

class Tdata;

namespace bus {

// Whether the pending change of data.Tbus may be stored as it is.
// Before: the bound controls' typed text has been written into the fields
// (Dbus.updateRecord()); `shownId` is the BUS_ID the bus had when the window
// showed it (an invalid QVariant when there was none).
// After: returns an empty string when Tbus is in Browse, holds an untouched
// new record (which completing discards), or holds a bus whose identifier is
// filled, held by no other bus and, for a stored bus whose identifier
// changed, referred to by no analysis, visit, reading, inspection or order
// line; otherwise the French message saying why not. Tbus does not move; the
// referring tables may be searched (their pending changes completed, their
// current rows moved as a deletion guard's search moves them).
QString busIdentifierProblem(Tdata& data, const QVariant& shownId);

}  // namespace bus
}  // namespace corvanel
