/*
 * Adds one kilometre reading per bus for a given day, in one stored change, unless that day
 * already has readings; returns how many rows were made.
 */
#include "database/DayReadings.h"

#include "database/StoredChange.h"
#include "database/Udata.h"

namespace corvanel {

int makeDayReadings(Tdata& data, const QDate& day) {
    TTable& km = data.Tkm;
    TTable& bus = data.Tbus;
    const QString dayField = QStringLiteral("KM_DATE");

    km.setIndexName(QStringLiteral("ikm_pk"));
    if (km.locate(dayField, QVariant(day))) return 0;

    TField& kmBusId = km.fieldByName(QStringLiteral("KM_BUS_ID"));
    TField& kmDate = km.fieldByName(dayField);
    TField& busId = bus.fieldByName(QStringLiteral("BUS_ID"));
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
    // Posts the last appended row before the change is committed.
    km.checkBrowseMode();
    change.commit();
    // Leaves the cursor on the new day's rows.
    if (made > 0) km.locate(dayField, QVariant(day));
    return made;
}

}  // namespace corvanel
