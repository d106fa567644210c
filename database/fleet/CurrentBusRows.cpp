/*
 * Finds which field of a history table refers to a bus by searching the bus table's catalogue
 * schema, then uses that field to filter the table to the current bus or to start a new row for
 * it.
 */
#include "database/fleet/CurrentBusRows.h"

#include "database/Udata.h"

namespace corvanel {

namespace {

QString currentBusId(const Tdata& data) {
    return data.Tbus.fieldByName(QString::fromStdString(data.Tbus.schema().identifier)).asString();
}

}  // namespace

QString busReferenceField(const TTable& table) {
    // The first referencedBy entry whose cursor name equals the table's name gives the field.
    for (const ReferenceSchema& r : tableSchema(cat::bus::table).referencedBy)
        if (QString::fromStdString(r.cursor) == table.name())
            return QString::fromStdString(r.field);
    throw DataError(table.name() +
                    QStringLiteral(": Aucun champ de cette table ne désigne un bus"));
}

void showCurrentBusOnly(Tdata& data, TTable& table) {
    table.setFilter(busReferenceField(table).toLower() + QStringLiteral(" =") + currentBusId(data));
    table.setFiltered(true);
}

ProgramRow startRowForCurrentBus(Tdata& data, TTable& table) {
    const QString field = busReferenceField(table);
    return ProgramRow::start(data, table, {{field, currentBusId(data)}});
}

}  // namespace corvanel
