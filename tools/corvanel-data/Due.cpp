// corvanel-data due (DIR | --database URL) [--days N] [--km N] [--csv]: what
// is due in the fleet of DIR/data, or of a database, as the "Échéances"
// window lists it, for the workshop's planning, e-mails and scripts.
#include <QDate>
#include <QString>
#include <optional>

#include "database/fleet/DueList.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/FleetOutput.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

int runDue(const Args& args) {
    Args rest;  // the fleet: DIR or --database URL
    bool csv = false;
    std::optional<int> days;
    std::optional<long long> km;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv") {
            csv = true;
            continue;
        }
        if (a.rfind("--", 0) != 0 || a.rfind("--database", 0) == 0) {
            rest.push_back(a);
            if (a == "--database" && i + 1 < args.size()) rest.push_back(args[++i]);
            continue;
        }
        std::string name, value;
        if (!readOption(args, i, name, value)) return usageError("valeur manquante après " + a);
        if (name == "--days") {
            if (days) return usageError("--days donné deux fois");
            days = parseNumber<int>(value);
            if (!days || *days < 0) return usageError("nombre de jours invalide : " + value);
        } else if (name == "--km") {
            if (km) return usageError("--km donné deux fois");
            km = parseNumber<long long>(value);
            if (!km || *km < 0) return usageError("nombre de kilomètres invalide : " + value);
        } else {
            return usageError("option inconnue " + a);
        }
    }
    ServerArgs where;
    if (int rc = parseStoreArgs(rest, "due", where); rc != kOk) return rc;

    DueHorizon horizon;
    if (days) horizon.days = *days;
    if (km) horizon.km = double(*km);
    ReadOnlyFleet fleet(where);
    Tdata& data = fleet.data();
    const DueList list = dueItems(data, QDate::currentDate());
    RowsOutput out(dueColumnTitles(), csv);
    for (const DueItem* item : withinHorizon(list, horizon))
        out.add(dueCells(list, *item, data.conversions(), false));
    return out.finish();
}

}  // namespace corvanel::tool
