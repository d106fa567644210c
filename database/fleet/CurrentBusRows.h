// The rows of one bus's history (analyses, maintenance visits, technical
// inspections) as the bus windows show and start them: the bus list starts a
// row for the current bus of Tbus, and each history window lets through only
// that bus's rows. Which field of a table refers to a bus is read from the
// catalogue (the fields the bus's deletion guard searches), never spelt out
// by a window.
#pragma once

#include <QString>

#include "database/fleet/ProgramRow.h"

namespace corvanel {

class Tdata;
class TTable;

// The field of `table` that holds a bus identifier ("ANA_BUS_ID" for
// Tanalyse). Throws DataError "<table>: Aucun champ de cette table ne
// désigne un bus" when the catalogue gives none.
QString busReferenceField(const TTable& table);

// Lets through only the rows of `table` that refer to the current bus of
// Tbus: the filter text is the bus reference field's name in lower case,
// " =" and the bus's BUS_ID as text ("ana_bus_id =5"), then the filter is
// turned on (which completes the pending change and moves to the first
// row). Throws as busReferenceField does, and what the table's filter
// throws.
void showCurrentBusOnly(Tdata& data, TTable& table);

// Starts a new row of `table` for the current bus of Tbus (see
// ProgramRow::start): its bus reference field holds the bus's BUS_ID,
// written as text. Before: Tbus has a current bus with an identifier.
ProgramRow startRowForCurrentBus(Tdata& data, TTable& table);

}  // namespace corvanel
