// A bus's whole history in one place: its kilometres month by month, the
// time line of what was done to it (maintenance visits with their comments
// and operations, technical inspections, analyses), and the order lines
// bought for it with their amounts and the total of each year.
//
// Computed from the open tables without moving any current row; the pending
// changes are not seen (what is shown is what is stored). Made of named
// steps, each usable on its own:
//   - monthlyKilometres: the bus's readings through the readings' tag by day
//     and bus ("IKM_PK"), from today back to the first month shown (and a
//     month before it, for the reading the first month starts from): a few
//     index searches per day, never a pass over the readings;
//   - busTimeline: one pass over the visits, the inspections and the
//     analyses, one over the operations, keeping those of the bus;
//   - busOrders: one pass over the order lines, keeping those of the bus,
//     their orders and articles found by identifier.
// Identifiers and references are whole numbers; an empty reference refers
// to no row.
#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "database/fleet/Orders.h"

namespace corvanel {

class Tdata;
class TTable;

// The months the history shows, the current month included.
inline constexpr int kHistoryMonths = 24;
// How far before the first month shown a reading is looked for, to count
// the kilometres of the first days of that month.
inline constexpr int kHistoryLeadDays = 31;

// ---- Kilometres per month ------------------------------------------------------

// The kilometres of one calendar month. A pair of successive readings of the
// bus (by day, each with kilometres typed) spreads its difference evenly
// over the days from the day after the first to the second; the pair counts
// when judgeReading (ReadingCheck.h) finds the second reading likely
// against the first; otherwise (an odometer replaced, a mistyped reading)
// it counts nothing and its days are not covered. Of two readings on one
// day the one stored last is taken.
struct MonthKilometres {
    QDate month;            // the first day of the month
    double kilometres = 0;  // driven in the month, as far as the readings tell
    int daysCovered = 0;    // days of the month spanned by counted pairs
    // Kilometres per covered day; none when no day is covered.
    std::optional<double> dailyAverage() const;
};

struct MonthlyKilometres {
    // kHistoryMonths months (or as many as asked), oldest first, ending with
    // the month of `today`.
    std::vector<MonthKilometres> months;
    double kilometres = 0;  // the sum over the months
    int daysCovered = 0;
    std::optional<double> dailyAverage() const;
    // The bus's latest reading with kilometres up to today (the one of the
    // newest day), if it has one on or after the lead days' start.
    std::optional<double> latestKilometres;
    QDate latestDay;
};

// The kilometres of bus `bus` over the `months` months ending with the
// month of `today` (readings dated after today are left out).
// Before: `km` is the readings' cursor, open, on a tag whose key leads with
// the day ("IKM_PK"). Throws DataError naming the cursor when its tag does
// not lead with the day, or when its files cannot be read.
MonthlyKilometres monthlyKilometres(const TTable& km, qint64 bus, const QDate& today,
                                    int months = kHistoryMonths);

// ---- Time line -------------------------------------------------------------------

struct TimelineEntry {
    enum class Kind { Visit, Inspection, Analysis };
    Kind kind = Kind::Visit;
    qint64 id = 0;  // ENT_ID, CONT_ID, ANA_ID
    // The visit's day (ENT_DATE), the inspection's actual date (CONT_DTRE),
    // the analysis's sending date (ANA_DATEEN); null when empty.
    QDate date;
    // Visits: the kilometres (ENT_KMREEL), the comment (ENT_COM) and the
    // operations done (their type's label and their comment, as stored).
    std::optional<double> kilometres;
    QString comment;
    struct Operation {
        QString label;  // TYOP_LIB of OP_TYOP_ID; empty when no such type
        QString comment;
        bool operator==(const Operation&) const = default;
    };
    std::vector<Operation> operations;
    // Inspections and analyses: the result (CONT_RESU, ANA_RESULT);
    // inspections: the limit date (CONT_DTLI); analyses: the result date
    // (ANA_DATERE).
    QString result;
    QDate limit;
    QDate resultDate;
};

// Every visit, inspection and analysis of bus `bus`, newest first: by date
// (undated entries last), then visits before inspections before analyses,
// then the larger identifier first. A visit's operations are in the order
// they were stored. Before: Tentretien, Toperation, Ttypeop, Tcontrole and
// Tanalyse are open. Throws DataError naming a table that cannot be read.
std::vector<TimelineEntry> busTimeline(Tdata& data, qint64 bus);

// ---- Order lines -----------------------------------------------------------------

struct BusOrderLine {
    qint64 lineId = 0;    // DET_ID
    qint64 orderId = 0;   // DET_HEA_ID
    QString orderNumber;  // HEA_NUM in the general number format; empty
                          // when the order does not exist
    QDate orderDate;      // HEA_DATE
    OrderSheetLine line;  // article, quantity, unit price, amount, delivered
};

struct YearTotal {
    int year = 0;  // 0: orders without a date (or no order)
    double amount = 0;
    int lines = 0;
    bool operator==(const YearTotal&) const = default;
};

struct BusOrders {
    // Newest order first: by order date (undated last), then order number,
    // then line identifier, the larger first.
    std::vector<BusOrderLine> lines;
    // One per year that has lines, newest first, undated last.
    std::vector<YearTotal> years;
    double total = 0;
};

// Every stored order line of bus `bus` (DET_BUS_ID). Before: Tdetailcommande,
// Theader, Tarticle, Tfournisseur and Tbus are open.
BusOrders busOrders(Tdata& data, qint64 bus);

// ---- The whole history -------------------------------------------------------------

struct BusStory {
    qint64 busId = 0;
    QString plate;       // BUS_NUMPL
    QString number;      // BUS_NUMID
    QString model;       // TYBU_MOD of the bus's model
    QString owner;       // PRO_NOM of its owner
    QDate commissioned;  // BUS_DTMES
    QDate today;         // the day the history was computed for
    MonthlyKilometres kilometres;
    std::vector<TimelineEntry> timeline;
    BusOrders orders;
};

// The history of bus `bus` as of `today`. Puts Tkm on its tag "IKM_PK" first
// when it is on another (which completes its pending change, as any change
// of order does). Throws DataError when no bus has that identifier, or when
// a table it needs is closed or cannot be read.
BusStory busStory(Tdata& data, qint64 bus, const QDate& today);

}  // namespace corvanel
