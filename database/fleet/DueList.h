// What is due: every maintenance operation and every technical inspection of
// every bus, with where it stands (kilometres and days left, negative when
// past), most urgent first; a horizon of days and kilometres picks those to
// show. One computation serves the "Échéances" window, its workshop sheets,
// the main window's overview (its column of the next operation is each
// bus's first operation here) and the data tool's "due" and "overview"
// commands, over the cursors and over a row store alike (FleetRows.h).
//
// The rule:
//  - a bus's kilometres are its current kilometres: its latest reading with
//    kilometres, else its highest visit, else 0;
//  - the operation types of a bus are those linked to its model, each with
//    an interval of kilometres, of months, or both (NextOperation); a type
//    with neither is never due;
//  - last done: the highest kilometres of a visit of the bus that included
//    the type, and the latest day of such a visit; never done: counted from
//    the bus's start (busStarts): its first reading with kilometres (its day
//    and kilometres), else its date of entry into service and 0 km; the item
//    is still marked never done;
//  - due by kilometres at the last kilometres plus the interval, by date at
//    the last day plus the months; whichever comes first (operationDue): the
//    item is past when either is behind, and within the horizon when either
//    is within it;
//  - the inspection is due at the limit date of the bus's latest inspection
//    (the one the overview shows; an older one's limit no longer counts);
//    without a limit date it is never due.
// An operation due by kilometres gets a date estimated from the bus's pace
// (recentPace): the day its kilometres reach the due kilometres at that pace.
//
// Steps, each usable on its own: recentPace (the readings), busStarts,
// operationDue (one type of one bus), dueItems (every item, most urgent
// first), withinHorizon (those to show), dueCells and dueReason (the texts).
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/fleet/DueState.h"
#include "database/fleet/FleetOverview.h"
#include "database/fleet/FleetRows.h"

namespace corvanel {

class Conversions;
class RowStore;
class TTable;
class Tdata;

// ---- Pace ------------------------------------------------------------------

// A bus's latest reading with kilometres, and its average kilometres per day
// over the readings of the `days` days that end with it: from the oldest
// reading with kilometres dated at most `days` days before, to the latest.
// No average when there is no such earlier reading, or when the kilometres
// did not grow (a reading typed wrong).
struct Pace {
    QDate day;
    double km = 0;
    std::optional<double> kmPerDay;
};
inline constexpr int kPaceDays = 30;

// The pace of each bus asked for that has a dated reading with kilometres,
// read through `km`'s current tag when it is IKM_PK (the day, then the bus;
// on another tag no bus has a pace), never by a pass over the table: the
// rows at the top of the tag, newest day first, while they are dated within
// `days` days and a week of the newest reading (the buses read every day
// are answered there); then each bus not answered, followed day after day
// through the key's rest down to `days` days before its latest reading with
// kilometres. The pending change is not seen.
std::unordered_map<qint64, Pace> recentPace(const TTable& km, const std::vector<qint64>& buses,
                                            int days = kPaceDays);
// The same from either source (a cursor on IKM_PK, a row store).
std::unordered_map<qint64, Pace> recentPace(FleetRows& rows, const std::vector<qint64>& buses,
                                            int days = kPaceDays);

// The day the kilometres reach `dueKm` at that pace: counting from the
// pace's reading, whose kilometres grow (back in time: shrink) by kmPerDay a
// day, the first day whose kilometres are at least dueKm; before the
// reading's day when dueKm is already behind. Null without an average.
QDate estimatedDay(const Pace& pace, double dueKm);

// ---- A bus's start ---------------------------------------------------------

// Where the operation types never done on a bus are counted from: its first
// reading with kilometres (the earliest day; on that day the fewest
// kilometres), else its date of entry into service and 0 km (a null day
// when it has none: then nothing is due by date).
struct BusStart {
    QDate day;
    double km = 0;
};
// The first reading with kilometres of each bus asked for that has a dated
// one: the readings walked from the oldest day (the end of their order) until
// every bus has its first day, and that day read whole.
std::unordered_map<qint64, BusStart> firstReadings(FleetRows& rows,
                                                   const std::vector<qint64>& buses);

// ---- Items -----------------------------------------------------------------

struct DueItem {
    enum class Kind { Operation, Inspection };
    // What decides when it is due: the kilometres, or the date (the
    // inspection's limit, an operation's last day plus its months).
    enum class Drive { Km, Date };
    Kind kind = Kind::Operation;
    Drive drive = Drive::Km;
    size_t bus = 0;     // index in DueList::buses
    qint64 type = 0;    // TYOP_ID of an operation
    QString what;       // the operation type's label, or kInspectionLabel
    bool past = false;  // km left below 0, or the due date before today
    // An operation type never done on the bus: counted from the bus's start.
    bool neverDone = false;
    // Where an operation is counted from: its last visit (or the bus's
    // start): kilometres, and day (null when none is known).
    double fromKm = 0;
    QDate fromDay;
    std::optional<double> dueKm;          // an operation's with an interval of km
    std::optional<double> kmLeft;         // the same: due less current
    QDate dueDate;                        // by the calendar: the limit, or last day + months
    std::optional<qint64> daysToDueDate;  // from today to dueDate
    // The date shown: the due date when the date drives, else the day the
    // kilometres are estimated reached (null without a pace); and the days
    // from today to it.
    QDate date;
    std::optional<qint64> daysLeft;
};

inline const QString kInspectionLabel = QStringLiteral("Contrôle technique");

// Where one operation type of a bus stands, or nullopt when it is never due
// (neither interval, or only months and no day to count from). `start` is
// the bus's, for a type never done; `pace` gives the estimated day.
//   due by km: fromKm + intervalKm; by date: fromDay + months;
//   past: km left below 0 or the due date before today;
//   drive: the one that is behind when only one is; else the one that
//   comes first (the estimated day against the due date; the kilometres on
//   a tie); without an estimated day, the date when there is one.
std::optional<DueItem> operationDue(const NextOperation::Due& due, const BusStart& start,
                                    double currentKm, const std::optional<Pace>& pace,
                                    const QDate& today);

struct DueBus {
    FleetBus bus;
    double currentKm = 0;
    std::optional<Pace> pace;
    std::optional<Inspection> inspection;  // the latest, as the overview shows it
};

struct DueList {
    QDate today;
    std::vector<DueBus> buses;  // every bus, as fleetBuses gives them
    // Every operation type with an interval of each bus's model and each
    // bus's latest inspection with a limit date, most urgent first: the
    // past items, then the others; within each, those with a date by days
    // left, then those without by kilometres left; ties by bus, inspection
    // first, then by type.
    std::vector<DueItem> items;
};

// Computes the list from the open tables of `data` (prepareFleetTables
// first; Tbus keeps its current row); `today` is the day days are counted
// from. Throws DataError when a table it needs is closed.
DueList dueItems(Tdata& data, const QDate& today);
// The same from either source, its tables ready.
DueList dueItems(FleetRows& rows, const QDate& today);
// The same from a row store.
DueList dueItems(RowStore& store, const Conversions& conv, const QDate& today);

// Whether the item is shown for that horizon: past, or kilometres left at
// most horizon.km, or its due date or its date at most horizon.days days
// ahead.
bool withinHorizon(const DueItem& item, const DueHorizon& horizon);
// Its state: past, within the horizon, or neither.
DueState dueState(const DueItem& item, const DueHorizon& horizon);
// The items to show, in the list's order.
std::vector<const DueItem*> withinHorizon(const DueList& list, const DueHorizon& horizon);

// ---- Texts -----------------------------------------------------------------

// The columns of a row, as the window, the sheets and the data tool show
// them: plate, identification number, model, what, current kilometres, due
// kilometres, date, kilometres left, days left, what drives it ("km" or
// "date"), and when it was last done (the day, or « jamais faite »).
enum DueColumn {
    kDuePlate,
    kDueNumber,
    kDueModel,
    kDueWhat,
    kDueCurrentKm,
    kDueKm,
    kDueDate,
    kDueKmLeft,
    kDueDaysLeft,
    kDueDrive,
    kDueLast,
    kDueColumnCount
};
QStringList dueColumnTitles();

// "jamais faite": when a type never done on the bus was last done.
inline const QString kNeverDone = QStringLiteral("jamais faite");

// One text per column. Numbers in the general number format, or grouped by
// thousands for people (`grouped`); dates in the short date format; empty
// where the item has no value.
QStringList dueCells(const DueList& list, const DueItem& item, const Conversions& conv,
                     bool grouped);

// What drives the item, in words, for a tooltip: "Dépassée de 1 200 km",
// "Dépassée depuis le 12/02/2026 (3 jours)", "Le 12/02/2027, dans 56
// jours", "Dans 1 200 km (vers le 12/02/2027)"; then " — jamais faite" for
// a type never done.
QString dueReason(const DueItem& item, const Conversions& conv);

}  // namespace corvanel
