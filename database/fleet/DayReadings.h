// The day's odometer readings: the first time the mileage window is shown on
// a day, it makes one reading per bus, dated that day and carrying the bus
// identifier, so that the user only types the kilometres.
#pragma once

#include <QDate>

namespace corvanel {

class Tdata;

// Selects tag "ikm_pk" on Tkm (completing its pending change) and looks for
// a reading of any bus dated `day`. When there is none, appends one row per
// bus of Tbus, in Tbus's order: KM_BUS_ID := the bus's BUS_ID read as an
// integer, KM_DATE := day, KM_KM empty; and stores them all as one stored
// change, the last one included: a process killed afterwards loses none of
// them, and a failure stores none (the error passes on). Tbus is then at its
// end. Either way the first of the day's rows, in the tag's order (the day's
// rows stand together, newest day first), is current in Tkm. Without a bus
// nothing is made, Tkm stays where it was, and the next call tries again.
// Returns how many rows were made.
// Before: Tkm and Tbus are open (otherwise the cursor's "fermé" message is
// thrown and nothing is made).
int makeDayReadings(Tdata& data, const QDate& day);

}  // namespace corvanel
