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
// latest inspections, and the next operation due. Identifiers and references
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
    // The operation shown is due already (no kilometres left): by how many.
    bool operationOverdue = false;
    double overdueKm = 0;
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

// Next operation due: among the operation types linked to the bus's model,
// the least kilometres left (last done at the highest kilometres of a visit
// of the bus that included it, else never: from 0) for types with a positive
// interval, ties to the smaller type; else the smallest type without an
// interval.
class NextOperation {
  public:
    struct Due {
        QString label;
        double kmLeft = 0;  // negative when overdue
        bool hasInterval = false;
        qint64 type = 0;  // TYOP_ID
        // For a type with an interval: the kilometres of the bus's latest
        // visit that included it (nullopt: never done), and the kilometres
        // it is due at (that, or 0, plus the interval).
        std::optional<double> lastDoneKm;
        double dueKm = 0;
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
    std::optional<Due> dueFor(std::optional<qint64> bus, std::optional<qint64> model,
                              double currentKm) const;
    // Every operation type with an interval linked to the model, once each,
    // by identifier: where it stands for the bus. dueFor picks among them.
    std::vector<Due> duesFor(std::optional<qint64> bus, std::optional<qint64> model,
                             double currentKm) const;

  private:
    struct Type {
        QString label;
        double interval = 0;  // TYOP_KIL; 0 when empty
    };
    std::map<qint64, Type> types_;
    std::unordered_map<qint64, std::vector<qint64>> typesOfModel_;
    // Buses met in the visits, by slot: the highest kilometres of their
    // visits, and for each type with an interval (by slot) the highest
    // kilometres of a visit of the bus that included it; kNever when none.
    static constexpr double kNever = std::numeric_limits<double>::quiet_NaN();
    std::unordered_map<qint64, int> busSlots_;
    std::unordered_map<qint64, int> typeSlots_;
    std::vector<double> highestVisitKm_;
    std::vector<double> lastDone_;  // bus slot * typeSlots_.size() + type slot
};

// What each computation over the fleet does first: completes the pending
// changes of Tbus, Ttypebus, Tcontrole, Tkm, Tbusoperation, Ttypeop,
// Tentretien and Toperation, and puts the odometer table on its "IKM_PK"
// order. Throws DataError when one of them is closed.
void prepareFleetTables(Tdata& data);

// The buses as Tbus shows them (in the order of its identifier tag; Tbus
// keeps its current row), each with its model's name as Ttypebus shows it
// (nullopt when no model has the bus's reference).
struct FleetBus {
    std::optional<qint64> id, model;
    QString plate, number;
    std::optional<QString> modelName;
};
std::vector<FleetBus> fleetBuses(const Tdata& data);
std::vector<FleetBus> fleetBuses(FleetRows& rows);
// The identifiers of those buses that have one, in the same order.
std::vector<qint64> busIdentifiers(const std::vector<FleetBus>& buses);

// Computes the overview from the open tables of `data`. The pending changes
// of Tbus, Ttypebus, Tcontrole, Tkm, Tbusoperation, Ttypeop, Tentretien and
// Toperation are completed first; the odometer table is put on its "IKM_PK"
// order; Tbus keeps its current row.
// `today` decides which inspections are overdue.
// Throws DataError when a table it needs is closed.
std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today);
// The same from either source, its tables ready.
std::vector<OverviewRow> computeFleetOverview(FleetRows& rows, const QDate& today);
// The same from a row store (the folder, a database): the rows of
// computeFleetOverview(Tdata&) over cursors opened on the same data, without
// filter or pending change. Throws the store's errors.
std::vector<OverviewRow> computeFleetOverview(RowStore& store, const Conversions& conv,
                                              const QDate& today);

}  // namespace corvanel
