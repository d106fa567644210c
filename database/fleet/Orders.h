// What the purchase-order windows show and print, computed from the open
// tables without moving any current row: the sheet of one order with its
// lines, the list of what is still undelivered, the next order number; and
// the new order the order list starts.
#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/fleet/ProgramRow.h"

namespace corvanel {

class Tdata;

// An owner as an order names it: for delivery or for invoicing.
struct OrderOwner {
    QString name;      // PRO_NOM; empty when the order names no owner
    QString street;    // PRO_RUE and PRO_NUM, separated by a blank
    QString locality;  // CP_NUM and CP_LOC, separated by a blank
};

struct OrderSheetLine {
    double quantity = 0;              // DET_QTT (empty reads 0)
    QString article;                  // ART_LIB
    QString reference;                // ART_REF
    QString supplier;                 // FOUR_SOC of the article's supplier
    std::optional<double> unitPrice;  // ART_PXUNI; none when empty or no article
    std::optional<double> amount;     // quantity times unit price
    QString bus;                      // BUS_NUMID
    bool delivered = false;           // DET_LIV
};

struct OrderSheet {
    qint64 id = 0;   // HEA_ID
    QString number;  // HEA_NUM in the general number format
    QDate date;      // HEA_DATE
    bool delivered = false;
    OrderOwner delivery;   // HEA_PROIDL
    OrderOwner invoicing;  // HEA_PROIDF
    QString remarks;       // HEA_REM
    QString comment;       // HEA_COM
    // The lines whose DET_HEA_ID is the order's identifier, in the order of
    // their identifiers.
    std::vector<OrderSheetLine> lines;
    double total = 0;  // the sum of the lines' amounts
};

// The article, supplier and bus an order line names, found by identifier
// among the rows of Tarticle, Tfournisseur and Tbus (read once, when the
// lookups are made), and the line's amount.
class OrderLineLookups {
  public:
    // Before: the three tables are open.
    explicit OrderLineLookups(Tdata& data);
    // A line of `quantity` of article `articleId` for bus `busId`: the
    // article's label, reference, supplier and unit price, the bus's
    // identification number, and the amount (quantity times unit price; none
    // without a price). An identifier that names no row gives empty texts.
    OrderSheetLine line(double quantity, qint64 articleId, qint64 busId, bool delivered) const;
    QString bus(qint64 id) const;
    QString article(qint64 id) const;
    QString supplierOfArticle(qint64 id) const;

  private:
    int articleRow(qint64 id) const;

    Tdata& data_;
    std::unordered_map<qint64, int> articles_, suppliers_, buses_;
};

// The current order of Theader with its lines, or none when there is no
// order to show: Theader has no row, or its current row is a new header
// nothing was written into (once the bound controls have written their
// typed text): completing would drop it, and another order would be shown in
// its place; nothing is completed then. Otherwise the pending changes of
// Tdetailcommande and Theader are completed first (what the windows show is
// stored, as moving to another row would store it). Throws DataError when a
// table it needs is closed.
std::optional<OrderSheet> currentOrderSheet(Tdata& data);

// One line not yet delivered of an order not marked delivered.
struct UndeliveredLine {
    qint64 orderId = 0;  // HEA_ID
    QString number;      // HEA_NUM
    QDate date;          // HEA_DATE
    // Days from the order's date to `today`; none without a date.
    std::optional<qint64> ageDays;
    QString bus;       // BUS_NUMID
    QString article;   // ART_LIB
    QString supplier;  // FOUR_SOC
    double quantity = 0;
};

// Every stored line whose DET_LIV is not true and whose order exists and is
// not marked delivered (HEA_LIV not true), oldest order first: by order
// date (orders without a date last), then order number, then line
// identifier. Lines that name no existing order belong to no order and are
// left out. The pending changes of Tdetailcommande and Theader are completed
// first.
std::vector<UndeliveredLine> undeliveredLines(Tdata& data, const QDate& today);

// The largest HEA_NUM of the stored headers plus one (1 when there is none).
qint64 nextOrderNumber(Tdata& data);

// A new order for the order list's "&Nouveau": the pending header, if any,
// is stored first (so that its number counts), then a header is started (see
// ProgramRow::start) with HEA_NUM the next order number, HEA_DATE `today`
// and HEA_LIV false. The row holds only what the program wrote until the
// user types into it: the caller discards it when its window closes.
ProgramRow startOrder(Tdata& data, const QDate& today);

}  // namespace corvanel
