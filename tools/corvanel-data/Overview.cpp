// corvanel-data overview DIR [--csv]: the fleet overview of DIR/data, as the
// main window shows it, for spreadsheets, e-mails and scripts.
#include <QDate>
#include <QString>
#include <vector>

#include "database/FleetOverview.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/FleetOutput.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

int runOverview(const Args& args) {
    std::string dir;
    bool csv = false;
    for (const std::string& a : args) {
        if (a == "--csv")
            csv = true;
        else if (!a.empty() && a[0] == '-')
            return usageError("option inconnue " + a);
        else if (dir.empty())
            dir = a;
        else
            return usageError("overview attend un seul dossier");
    }
    if (dir.empty()) return usageError("overview attend le dossier qui contient « data »");

    // The tables open in the main window's order; the first that cannot be
    // opened stops with the program's own message.
    ReadOnlyFleet fleet(dir);
    std::vector<std::vector<QString>> rows;
    for (const OverviewRow& row : computeFleetOverview(fleet.data(), QDate::currentDate()))
        rows.emplace_back(row.cells.begin(), row.cells.end());
    const QStringList titles = overviewColumnTitles();
    return writeRows(std::vector<QString>(titles.begin(), titles.end()), rows, csv);
}

}  // namespace corvanel::tool
