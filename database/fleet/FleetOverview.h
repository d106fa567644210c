// The fleet overview: one row of six texts per bus, in the order of the
// buses' identifier tag, saying what the data knows of each bus: plate,
// identification number, model, last technical inspection, latest odometer
// reading and the next maintenance operation due.
//
// One computation serves the main window's grid and the data tool's
// "overview" command, over the cursors and over a row store alike: each step
// reads its rows through FleetRows (FleetRows.h), and the overloads on a
// cursor, the data module or a store only choose the rows' source. It is made
// of three steps, each usable on its own:
// the newest readings (read from the top of the readings' tag only), the
// latest inspections, and what is due (DueList.h). Identifiers and references
// are whole numbers; an empty reference refers to no row.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/fleet/DueState.h"

namespace corvanel {

class Tdata;
class TTable;
class Conversions;
class FleetRows;
class RowStore;

struct OverviewRow {
    // Plate, identification number, model, inspection date, kilometres,
    // operation label (or the fallback texts).
    std::array<QString, 6> cells;
    double busId = 0;
    // The inspection shown has a limit date before today: that date.
    bool inspectionOverdue = false;
    QDate inspectionLimit;
    // Where the operation shown stands (the bus's most urgent one, as
    // "Échéances" orders them) and why, in words ("Dépassée de 1 200 km",
    // "Le 12/02/2027, dans 56 jours"); "" for no operation.
    DueState operationState = DueState::None;
    QString operationWhy;
};

inline const QString kNoModel = QStringLiteral("pas trouve modele");
inline const QString kNoInspection = QStringLiteral("pas trouve date controle");
inline const QString kNoReading = QStringLiteral("pas trouve km du jour");
inline const QString kNoOperation = QStringLiteral("pas trouve operation");

// The titles of the six columns, where a list of the overview leaves the
// program (the data tool's CSV, the grid's export and print).
inline QStringList overviewColumnTitles() {
    return {QStringLiteral("Plaque"),     QStringLiteral("Identification"),
            QStringLiteral("Modèle"),     QStringLiteral("Contrôle technique"),
            QStringLiteral("Kilomètres"), QStringLiteral("Prochaine opération")};
}

// Newest readings: for each bus asked for, the kilometres of its first
// reading in the order of `km`'s current tag (newest day first on "IKM_PK"),
// as text ("" when none were typed), and its latest kilometres typed. Rows
// are read from the top until every bus is answered. The buses not answered
// among the first topRows rows (a bus without any reading, one whose recent
// readings have no kilometres) are followed from day to day through the
// tag when they are at most kBusesFollowed, else looked up through the
// cursor's search (one pass over the table, once a session) and read
// further down; either way no bus makes the step read every row.
inline constexpr size_t kBusesFollowed = 32;
struct NewestReadings {
    std::unordered_map<qint64, QString> firstText;
    std::unordered_map<qint64, double> currentKm;
};
NewestReadings newestReadings(FleetRows& rows, const std::vector<qint64>& buses,
                              int topRows = 1 << 16);
NewestReadings newestReadings(const TTable& km, const std::vector<qint64>& buses,
                              const Conversions& conv, int topRows = 1 << 16);
// The same from a row store: the top rows of the readings' "IKM_PK" order,
// then each bus not answered there followed through that order alone.
NewestReadings newestReadings(RowStore& store, const std::vector<qint64>& buses,
                              const Conversions& conv, int topRows = 1 << 16);

// Latest inspections: for each bus, its inspection with the latest actual
// date (an empty date is older than any), then the largest identifier. Reads
// every stored inspection, whatever the table's filter (its pending change
// is not seen).
struct Inspection {
    QDate date;     // CONT_DTRE
    qint64 id = 0;  // CONT_ID
    QDate limit;    // CONT_DTLI
};
std::unordered_map<qint64, Inspection> latestInspections(FleetRows& rows);
std::unordered_map<qint64, Inspection> latestInspections(const TTable& inspections);
std::unordered_map<qint64, Inspection> latestInspections(RowStore& store);

// The maintenance plan and what was done: for each operation type linked to
// a bus's model (Tbusoperation), its intervals (TYOP_KIL kilometres, and the
// months of the plan's table when the data has one; 0: none) and the bus's
// last visit that included it: the highest kilometres of such a visit and
// the latest day of such a visit. DueList.h turns them into what is due.
class NextOperation {
  public:
    struct Due {
        QString label;
        qint64 type = 0;        // TYOP_ID
        double intervalKm = 0;  // 0: none
        int months = 0;         // 0: none
        // nullopt: never done on the bus (no visit of the bus included it).
        std::optional<double> lastDoneKm;
        QDate lastDoneDay;  // null when never done or no such visit has a day
    };
    // Reads the operation types and the model links of `data` as their
    // cursors show them, and every stored visit and operation (in file order,
    // whatever a window's filter; their pending changes are not seen).
    explicit NextOperation(Tdata& data);
    // The same from a row store: the operation types and model links in
    // their tags' order, the visits and operations read once.
    explicit NextOperation(RowStore& store);
    // The same from either.
    explicit NextOperation(FleetRows& rows);
    // The bus's current kilometres: its latest reading with kilometres, else
    // its highest visit, else 0.
    double currentKm(qint64 bus, std::optional<double> latestReading) const;
    // Every operation type linked to the model with an interval of
    // kilometres or months, once each, by identifier, with the bus's last
    // visit that included it. A type with neither is never due: not there.
    std::vector<Due> duesFor(std::optional<qint64> bus, std::optional<qint64> model) const;

  private:
    struct Type {
        QString label;
        double km = 0;  // TYOP_KIL; 0 when empty
        int months = 0;
    };
    std::map<qint64, Type> types_;
    std::unordered_map<qint64, std::vector<qint64>> typesOfModel_;
    // Buses met in the visits, by slot: the highest kilometres of their
    // visits, and for each type with an interval (by slot) the highest
    // kilometres of a visit of the bus that included it (kNever when none)
    // and the latest day of such a visit (a Julian day; kNoDay when none).
    static constexpr double kNever = std::numeric_limits<double>::quiet_NaN();
    static constexpr qint64 kNoDay = std::numeric_limits<qint64>::min();
    std::unordered_map<qint64, int> busSlots_;
    std::unordered_map<qint64, int> typeSlots_;
    std::vector<double> highestVisitKm_;
    std::vector<double> lastDone_;  // bus slot * typeSlots_.size() + type slot
    std::vector<qint64> lastDay_;   // the same
};

// What each computation over the fleet does first: completes the pending
// changes of Tbus, Ttypebus, Tcontrole, Tkm, Tbusoperation, Ttypeop,
// Tentretien and Toperation, and puts the odometer table on its "IKM_PK"
// order. Throws DataError when one of them is closed.
void prepareFleetTables(Tdata& data);

// The buses as Tbus shows them (in the order of its identifier tag; Tbus
// keeps its current row), each with its model's name as Ttypebus shows it
// (nullopt when no model has the bus's reference) and its date of entry
// into service.
struct FleetBus {
    std::optional<qint64> id, model;
    QString plate, number;
    std::optional<QString> modelName;
    QDate inService;  // BUS_DTMES
};
std::vector<FleetBus> fleetBuses(const Tdata& data);
std::vector<FleetBus> fleetBuses(FleetRows& rows);
// The identifiers of those buses that have one, in the same order.
std::vector<qint64> busIdentifiers(const std::vector<FleetBus>& buses);

// Computes the overview from the open tables of `data`. The pending changes
// of Tbus, Ttypebus, Tcontrole, Tkm, Tbusoperation, Ttypeop, Tentretien and
// Toperation are completed first; the odometer table is put on its "IKM_PK"
// order; Tbus keeps its current row.
// `today` decides which inspections are overdue; the operation shown is the
// bus's first operation in the due list's order (DueList.h), coloured past
// or within `horizon`.
// Throws DataError when a table it needs is closed.
std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today,
                                              const DueHorizon& horizon = {});
// The same from either source, its tables ready.
std::vector<OverviewRow> computeFleetOverview(FleetRows& rows, const QDate& today,
                                              const DueHorizon& horizon = {});
// The same from a row store (the folder, a database): the rows of
// computeFleetOverview(Tdata&) over cursors opened on the same data, without
// filter or pending change. Throws the store's errors.
std::vector<OverviewRow> computeFleetOverview(RowStore& store, const Conversions& conv,
                                              const QDate& today, const DueHorizon& horizon = {});

}  // namespace corvanel
