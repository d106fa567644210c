// corvanel-data check-km (DIR | --database URL) [--since DATE] [--csv]: the
// odometer readings of DIR/data, or of a database the folder was exported
// to, that the mileage window flags (below the bus's previous reading,
// or more than 2000 km a day above it), for a manager reviewing a month.
#include <QDate>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/fleet/ReadingCheck.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerStore.h"
#include "database/store/RowStore.h"
#include "tools/corvanel-data/Commands.h"
#include "tools/corvanel-data/FleetOutput.h"
#include "tools/corvanel-data/ToolSupport.h"

namespace corvanel::tool {

namespace {

// A day given on the command line: yyyy-mm-dd, or the short date format in
// which the tool writes days.
std::optional<QDate> readDay(const std::string& text, const Conversions& conv) {
    const QString t = QString::fromStdString(text);
    const QDate iso = QDate::fromString(t, Qt::ISODate);
    if (iso.isValid()) return iso;
    return conv.readDate(t);
}

}  // namespace

int runCheckKm(const Args& args) {
    const Conversions conv = Conversions::forSystem();
    bool csv = false;
    std::optional<std::string> sinceText;
    Args rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv") {
            csv = true;
        } else if (a == "--since" || a.rfind("--since=", 0) == 0) {
            if (sinceText) return usageError("--since donné deux fois");
            if (a == "--since") {
                if (i + 1 >= args.size()) return usageError("--since attend une date");
                sinceText = args[++i];
            } else {
                sinceText = a.substr(8);
            }
        } else {
            rest.push_back(a);
        }
    }
    ServerArgs where;
    if (int rc = parseStoreArgs(rest, "check-km", where); rc != kOk) return rc;
    QDate since;
    if (sinceText) {
        const std::optional<QDate> day = readDay(*sinceText, conv);
        if (!day) return usageError("date incorrecte pour --since : " + *sinceText);
        since = *day;
    }

    std::vector<std::vector<QString>> rows;
    if (where.database) {
        // The same lines from a database: the plate of each reading's bus,
        // the first bus of that identifier in the buses' order.
        pg::Connection c(*where.database);
        pg::ServerStore store(c);
        std::unordered_map<double, QString> plates;
        const TableSchema& buses = tableSchema(cat::bus::table);
        auto order =
            store.order(buses, buses.tag.name, {cat::bus::BUS_ID.name, cat::bus::BUS_NUMPL.name});
        for (Row b; order->next(b);)
            if (const auto* id = std::get_if<double>(&b.values[0]))
                if (const auto* plate = std::get_if<std::string>(&b.values[1]))
                    plates.try_emplace(*id, QString::fromStdString(*plate));
        for (const DoubtfulReading& r : findDoubtfulReadings(store, since)) {
            const auto plate = plates.find(r.busId);
            rows.push_back(
                {conv.formatNumber(r.busId), plate != plates.end() ? plate->second : QString(),
                 conv.formatDate(r.day), conv.formatNumber(r.kilometres),
                 conv.formatNumber(r.previous.kilometres), conv.formatDate(r.previous.day)});
        }
    } else {
        ReadOnlyFleet fleet(where.dir);
        Tdata& data = fleet.data();
        TTable& km = data.Tkm;
        km.setIndexName(cat::km::IKM_PK);
        const TField& bus = km.fieldByName(cat::km::KM_BUS_ID);
        const TField& plate = km.fieldByName(cat::km::km_bus_numpl);
        const TField& day = km.fieldByName(cat::km::KM_DATE);
        const TField& kilometres = km.fieldByName(cat::km::KM_KM);
        const Conversions& shown = data.conversions();
        for (const DoubtfulReading& r : findDoubtfulReadings(km, since))
            rows.push_back({bus.textAt(r.row), plate.textAt(r.row), day.textAt(r.row),
                            kilometres.textAt(r.row), shown.formatNumber(r.previous.kilometres),
                            shown.formatDate(r.previous.day)});
    }
    return writeRows({QStringLiteral("Identifiant Bus"), QStringLiteral("Plaque"),
                      QStringLiteral("Date"), QStringLiteral("Kilomètres"),
                      QStringLiteral("Kilomètres précédents"), QStringLiteral("Date précédente")},
                     rows, csv);
}

}  // namespace corvanel::tool
