// corvanel-data check-km DIR [--since DATE] [--csv]: the odometer readings of
// DIR/data that the mileage window flags (below the bus's previous reading,
// or more than 2000 km a day above it), for a manager reviewing a month.
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "database/ReadingCheck.h"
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
    std::string dir;
    bool csv = false;
    std::optional<std::string> sinceText;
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
        } else if (!a.empty() && a[0] == '-') {
            return usageError("option inconnue " + a);
        } else if (dir.empty()) {
            dir = a;
        } else {
            return usageError("check-km attend un seul dossier");
        }
    }
    if (dir.empty()) return usageError("check-km attend le dossier qui contient « data »");
    QDate since;
    if (sinceText) {
        const std::optional<QDate> day = readDay(*sinceText, conv);
        if (!day) return usageError("date incorrecte pour --since : " + *sinceText);
        since = *day;
    }

    ReadOnlyFleet fleet(dir);
    Tdata& data = fleet.data();
    TTable& km = data.Tkm;
    km.setIndexName(cat::km::IKM_PK);
    const TField& bus = km.fieldByName(cat::km::KM_BUS_ID);
    const TField& plate = km.fieldByName(cat::km::km_bus_numpl);
    const TField& day = km.fieldByName(cat::km::KM_DATE);
    const TField& kilometres = km.fieldByName(cat::km::KM_KM);
    const Conversions& shown = data.conversions();
    std::vector<std::vector<QString>> rows;
    for (const DoubtfulReading& r : findDoubtfulReadings(km, since))
        rows.push_back({bus.textAt(r.row), plate.textAt(r.row), day.textAt(r.row),
                        kilometres.textAt(r.row), shown.formatNumber(r.previous.kilometres),
                        shown.formatDate(r.previous.day)});
    return writeRows({QStringLiteral("Identifiant Bus"), QStringLiteral("Plaque"),
                      QStringLiteral("Date"), QStringLiteral("Kilomètres"),
                      QStringLiteral("Kilomètres précédents"), QStringLiteral("Date précédente")},
                     rows, csv);
}

}  // namespace corvanel::tool
