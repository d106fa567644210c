// The printed side of what is due: the columns of the "Échéances" list as
// the window and the sheets show them, and the workshop sheets, one per bus,
// that go with the buses to the workshop.
#pragma once

#include <vector>

#include "controls/PrintedDocument.h"
#include "database/cursor/Conversions.h"
#include "database/fleet/DueList.h"

namespace corvanel {

// The columns of the list (DueColumn order) with their alignment.
std::vector<PrintedDocument::Column> dueListColumns();

// "Fiche atelier", one sheet per bus of `items` in the order they first
// appear there: the bus (plate and identification number), its model, its
// kilometres (with the day of the reading), the day printed and the horizon;
// the table of the bus's items of `items`, in their order, with a column
// "Fait" left empty to tick; a space for remarks and the lines to sign.
PrintedDocument dueSheets(const DueList& list, const std::vector<const DueItem*>& items,
                          const DueHorizon& horizon, const Conversions& conv);

// The state of an item in words: "En retard" when past, else "À faire".
QString dueStateText(const DueItem& item);

// The horizon as the window and the sheets say it: "30 jours ou 2 000 km".
QString horizonText(const DueHorizon& horizon, const Conversions& conv);

}  // namespace corvanel
