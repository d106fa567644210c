/*
 * Creates the day's odometer rows, one per bus, by walking Tbus and appending to Tkm inside one
 * stored change, unless Tkm already holds a reading of that day.
 */
#include "database/fleet/DayReadings.h"

#include "database/StoredChange.h"
#include "database/Udata.h"

namespace corvanel {

int makeDayReadings(Tdata& data, const QDate& day) {
    TTable& km = data.Tkm;
    TTable& bus = data.Tbus;
    km.setIndexName(cat::km::IKM_PK);
    // Any reading of the day means the rows were already made, so a second call appends nothing.
    if (km.locate(cat::km::KM_DATE, QVariant(day))) return 0;

    TField& kmBusId = km.fieldByName(cat::km::KM_BUS_ID);
    TField& kmDate = km.fieldByName(cat::km::KM_DATE);
    TField& busId = bus.fieldByName(cat::bus::BUS_ID);
    int made = 0;
    StoredChange change(data);
    bus.first();
    while (!bus.eof()) {
        km.append();  // stores the row appended in the previous pass
        kmBusId.setAsInteger(busId.asInteger());
        kmDate.setAsDate(day);
        ++made;
        bus.next();
    }
    km.checkBrowseMode();
    change.commit();
    if (made > 0) placeAfterStored(data, [&] { km.locate(cat::km::KM_DATE, QVariant(day)); });
    return made;
}

}  // namespace corvanel
