// The fleet overview: one row of six texts per bus, in the order of the
// buses' identifier tag, saying what the data knows of each bus: plate,
// identification number, model, last technical inspection, latest odometer
// reading and the next maintenance operation due.
//
// One computation serves the main window's grid and the data tool's
// "overview" command.
#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <vector>

namespace corvanel {

class Tdata;

struct OverviewRow {
    // Plate, identification number, model, inspection date, kilometres,
    // operation label (or the fallback texts).
    std::array<QString, 6> cells;
    double busId = 0;
    // The inspection shown has a limit date before today.
    bool inspectionOverdue = false;
    // The operation shown is due already (no kilometres left).
    bool operationOverdue = false;
};

inline const QString kNoModel = QStringLiteral("pas trouve modele");
inline const QString kNoInspection = QStringLiteral("pas trouve date controle");
inline const QString kNoReading = QStringLiteral("pas trouve km du jour");
inline const QString kNoOperation = QStringLiteral("pas trouve operation");

// Computes the overview from the open tables of `data`. The pending changes of
// Tbus, Ttypebus, Tcontrole, Tkm and Tbusoperation are completed first; the
// odometer table is put on its "IKM_PK" order; Tbus keeps its current row.
// `today` decides which inspections are overdue.
// Throws DataError when a table it needs is closed.
std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today);

}  // namespace corvanel
