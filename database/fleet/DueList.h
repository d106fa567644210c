// What is due: every maintenance operation and every technical inspection of
// every bus, with where it stands (kilometres and days left, negative when
// past), most urgent first; a horizon of days and kilometres picks those to
// show. One computation serves the "Échéances" window, its workshop sheets
// and the data tool's "due" command.
//
// The rule is the fleet overview's (FleetOverview.h), for every item rather
// than the most urgent one of each bus, and is built from its steps:
//  - a bus's kilometres are its current kilometres: its latest reading with
//    kilometres, else its highest visit, else 0;
//  - an operation type linked to the bus's model is due at the highest
//    kilometres of a visit of the bus that included it, plus the type's
//    interval; never done, at the interval (counted from 0); a type without
//    an interval is never due;
//  - the inspection is due at the limit date of the bus's latest inspection
//    (the one the overview shows; an older one's limit no longer counts);
//    without a limit date it is never due.
// An operation's date is estimated from the bus's pace (recentPace): the day
// its kilometres reach the due kilometres at that pace.
//
// Steps, each usable on its own: recentPace (the readings), dueItems (every
// item, most urgent first), withinHorizon (those to show), dueCells (the
// texts of a row).
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/fleet/FleetOverview.h"

namespace corvanel {

class Conversions;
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

// The day the kilometres reach `dueKm` at that pace: counting from the
// pace's reading, whose kilometres grow (back in time: shrink) by kmPerDay a
// day, the first day whose kilometres are at least dueKm; before the
// reading's day when dueKm is already behind. Null without an average.
QDate estimatedDay(const Pace& pace, double dueKm);

// ---- Items -----------------------------------------------------------------

struct DueItem {
    enum class Kind { Operation, Inspection };
    Kind kind = Kind::Operation;
    size_t bus = 0;     // index in DueList::buses
    qint64 type = 0;    // TYOP_ID of an operation
    QString what;       // the operation type's label, or kInspectionLabel
    bool past = false;  // km left below 0, or the limit date before today
    // An operation type never done on the bus: its kilometres left count
    // from 0 and say nothing useful once past.
    bool neverDone = false;
    std::optional<double> dueKm;   // an operation's
    std::optional<double> kmLeft;  // an operation's: due less current
    // The inspection's limit date, or the operation's estimated date (null
    // without a pace), and the days from today to it.
    QDate date;
    std::optional<qint64> daysLeft;
};

inline const QString kInspectionLabel = QStringLiteral("Contrôle technique");

struct DueBus {
    FleetBus bus;
    double currentKm = 0;
    std::optional<Pace> pace;
};

struct DueList {
    QDate today;
    std::vector<DueBus> buses;  // every bus, as fleetBuses gives them
    // Every operation type with an interval of each bus's model and each
    // bus's latest inspection with a limit date, most urgent first: the
    // past items, then the others; within each, those with a date by days
    // left, then those without by kilometres left, then (past only) the
    // types never done; ties by bus, inspection first, then by type.
    std::vector<DueItem> items;
};

// Computes the list from the open tables of `data` (prepareFleetTables
// first; Tbus keeps its current row); `today` is the day days are counted
// from. Throws DataError when a table it needs is closed.
DueList dueItems(Tdata& data, const QDate& today);

// How far ahead to look: defaults 30 days and 2,000 km.
struct DueHorizon {
    int days = 30;
    double km = 2000;
};

// The items to show, in the list's order: the past ones, and those due
// within the horizon: kilometres left at most horizon.km, or a date at most
// horizon.days days ahead.
std::vector<const DueItem*> withinHorizon(const DueList& list, const DueHorizon& horizon);

// ---- Texts -----------------------------------------------------------------

// The columns of a row, as the window, the sheets and the data tool show
// them: plate, identification number, model, what, current kilometres, due
// kilometres, date, kilometres left, days left.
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
    kDueColumnCount
};
QStringList dueColumnTitles();

// "jamais faite": the kilometres left of a type never done, once past.
inline const QString kNeverDone = QStringLiteral("jamais faite");

// One text per column. Numbers in the general number format, or grouped by
// thousands for people (`grouped`); dates in the short date format; empty
// where the item has no value.
QStringList dueCells(const DueList& list, const DueItem& item, const Conversions& conv,
                     bool grouped);

}  // namespace corvanel
