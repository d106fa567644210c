// The bus list's search as the user types: the bus whose plate or fleet
// number begins with what was typed, among the rows the list shows.
#pragma once

#include <QString>

namespace corvanel {

class TTable;

// The first row of `buses` (the bus cursor, in its current order, filter
// included) whose plate (BUS_NUMPL) or fleet number (BUS_NUMID) begins with
// `typed`. Letters compare without regard to case or accents, and blanks,
// hyphens and dots are passed over on both sides, so "1abc" finds
// "1-ABC-234". -1 when no bus matches or `typed` holds nothing else.
int findBusByTyping(const TTable& buses, const QString& typed);

}  // namespace corvanel
