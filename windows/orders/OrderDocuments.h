// The printed documents of the orders: one purchase order, and the list of
// the lines still undelivered. Built from what database/fleet/Orders.h computes;
// numbers, dates and amounts in the conversions' locale (amounts in its
// currency format).
#pragma once

#include <QDate>
#include <QStringList>
#include <vector>

#include "controls/PrintedDocument.h"
#include "database/cursor/Conversions.h"
#include "database/fleet/Orders.h"

namespace corvanel {

// "Bon de commande n° <number>": date, delivered or not, the delivery and
// invoicing owners with their address, the remarks and comment, the table of
// the order's lines (quantity, article, reference, supplier, unit price,
// amount, bus, delivered) and the total.
PrintedDocument orderDocument(const OrderSheet& sheet, const Conversions& conv);

// The columns of the undelivered lines, as the window and the print show
// them, and one row of texts per line.
std::vector<PrintedDocument::Column> undeliveredColumns();
std::vector<QStringList> undeliveredRows(const std::vector<UndeliveredLine>& lines,
                                         const Conversions& conv);

// "Commandes non livrées" as of `today`, with the lines' table.
PrintedDocument undeliveredDocument(const std::vector<UndeliveredLine>& lines, const QDate& today,
                                    const Conversions& conv);

}  // namespace corvanel
