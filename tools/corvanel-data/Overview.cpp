// corvanel-data overview (DIR | --database URL) [--csv]: the fleet overview
// of DIR/data, or of a database the folder was exported to, as the main
// window shows it, for spreadsheets, e-mails and scripts.
#include <QDate>
#include <QString>
#include <vector>

#include "database/fleet/FleetOverview.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerStore.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/FleetOutput.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

int runOverview(const Args& args) {
    bool csv = false;
    Args rest;
    for (const std::string& a : args) {
        if (a == "--csv")
            csv = true;
        else
            rest.push_back(a);
    }
    ServerArgs where;
    if (int rc = parseStoreArgs(rest, "overview", where); rc != kOk) return rc;

    std::vector<OverviewRow> overview;
    if (where.database) {
        const Conversions conv = Conversions::forSystem();
        pg::Connection c(*where.database);
        pg::ServerStore store(c);
        overview = computeFleetOverview(store, conv, QDate::currentDate());
    } else {
        // The tables open in the main window's order; the first that cannot
        // be opened stops with the program's own message.
        ReadOnlyFleet fleet(where.dir);
        overview = computeFleetOverview(fleet.data(), QDate::currentDate());
    }
    RowsOutput out(overviewColumnTitles(), csv);
    for (const OverviewRow& row : overview)
        out.add(QStringList(row.cells.begin(), row.cells.end()));
    return out.finish();
}

}  // namespace corvanel::tool
