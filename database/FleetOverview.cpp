#include "database/FleetOverview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "database/RowReading.h"
#include "database/Udata.h"

namespace corvanel {

namespace {

struct Inspection {
    QDate date;     // CONT_DTRE
    qint64 id = 0;  // CONT_ID
    QDate limit;    // CONT_DTLI
};

// The later of two inspections: the later actual date (an empty date is
// older than any), then the larger identifier.
bool later(const Inspection& a, const Inspection& b) {
    if (a.date != b.date) {
        if (!a.date.isValid()) return false;
        if (!b.date.isValid()) return true;
        return a.date > b.date;
    }
    return a.id > b.id;
}

struct PairHash {
    size_t operator()(const std::pair<qint64, qint64>& p) const {
        return std::hash<qint64>()(p.first * 1000003 + p.second);
    }
};

struct OperationType {
    QString label;
    double interval = 0;  // TYOP_KIL; 0 when empty
};

}  // namespace

std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today) {
    const Conversions& conv = data.conversions();
    for (TTable* t : {&data.Tbus, &data.Ttypebus, &data.Tcontrole, &data.Tkm, &data.Tbusoperation})
        t->checkBrowseMode();
    data.Tkm.setIndexName(QStringLiteral("ikm_pk"));

    // Models.
    std::unordered_map<qint64, QString> models;
    {
        TField& id = data.Ttypebus.fieldByName("TYBU_ID");
        TField& mod = data.Ttypebus.fieldByName("TYBU_MOD");
        forEachRow(data.Ttypebus, [&](int r) { models.try_emplace(idAt(id, r), mod.textAt(r)); });
    }

    // The latest inspection of each bus.
    std::unordered_map<qint64, Inspection> inspections;
    {
        TField& id = data.Tcontrole.fieldByName("CONT_ID");
        TField& bus = data.Tcontrole.fieldByName("CONT_BUSID");
        TField& dtre = data.Tcontrole.fieldByName("CONT_DTRE");
        TField& dtli = data.Tcontrole.fieldByName("CONT_DTLI");
        forEachRow(data.Tcontrole, [&](int r) {
            Inspection i{dtre.valueAt(r).toDate(), idAt(id, r), dtli.valueAt(r).toDate()};
            auto [it, fresh] = inspections.try_emplace(idAt(bus, r), i);
            if (!fresh && later(i, it->second)) it->second = i;
        });
    }

    // Operation types, the types of each model, and for each bus and type the
    // highest kilometres of a visit of the bus that included that type.
    std::map<qint64, OperationType> types;
    {
        TField& id = data.Ttypeop.fieldByName("TYOP_ID");
        TField& lib = data.Ttypeop.fieldByName("TYOP_LIB");
        TField& kil = data.Ttypeop.fieldByName("TYOP_KIL");
        forEachRow(data.Ttypeop, [&](int r) {
            types.try_emplace(idAt(id, r),
                              OperationType{lib.textAt(r), numberAt(kil, r).value_or(0)});
        });
    }
    std::unordered_map<qint64, std::vector<qint64>> typesOfModel;
    {
        TField& model = data.Tbusoperation.fieldByName("BOP_TYBUID");
        TField& type = data.Tbusoperation.fieldByName("BOP_TYOPID");
        forEachRow(data.Tbusoperation,
                   [&](int r) { typesOfModel[idAt(model, r)].push_back(idAt(type, r)); });
    }
    struct Visit {
        qint64 bus;
        double km;
    };
    std::unordered_map<qint64, Visit> visits;
    std::unordered_map<qint64, double> highestVisitKm;
    {
        TField& id = data.Tentretien.fieldByName("ENT_ID");
        TField& bus = data.Tentretien.fieldByName("ENT_BUS_ID");
        TField& km = data.Tentretien.fieldByName("ENT_KMREEL");
        forEachRow(data.Tentretien, [&](int r) {
            auto k = numberAt(km, r);
            qint64 b = idAt(bus, r);
            visits.try_emplace(idAt(id, r), Visit{b, k.value_or(0)});
            if (k) {
                auto [it, fresh] = highestVisitKm.try_emplace(b, *k);
                if (!fresh) it->second = std::max(it->second, *k);
            }
        });
    }
    std::unordered_map<std::pair<qint64, qint64>, double, PairHash> lastDone;  // (bus, type) -> km
    {
        TField& ent = data.Toperation.fieldByName("OP_ENT_ID");
        TField& type = data.Toperation.fieldByName("OP_TYOP_ID");
        forEachRow(data.Toperation, [&](int r) {
            auto v = visits.find(idAt(ent, r));
            if (v == visits.end()) return;
            auto [it, fresh] = lastDone.try_emplace({v->second.bus, idAt(type, r)}, v->second.km);
            if (!fresh) it->second = std::max(it->second, v->second.km);
        });
    }

    // Buses, in the order of their identifier tag; Tbus keeps its row.
    struct Bus {
        qint64 id;
        qint64 model;
        QString plate, number;
    };
    std::vector<Bus> buses;
    {
        TTable& t = data.Tbus;
        TField& id = t.fieldByName("BUS_ID");
        TField& pl = t.fieldByName("BUS_NUMPL");
        TField& ni = t.fieldByName("BUS_NUMID");
        TField& model = t.fieldByName("BUS_TYBUID");
        forEachRow(t, [&](int r) {
            buses.push_back({idAt(id, r), idAt(model, r), pl.textAt(r), ni.textAt(r)});
        });
    }

    // Odometer: each bus's first reading in the "IKM_PK" order (its latest
    // day) and its latest reading with kilometres. The readings of a day
    // stand together, newest day first, so one pass from the top finds both
    // within the first days and stops there; only a bus without any reading,
    // or without kilometres in any of them, makes it go to the end.
    std::unordered_map<qint64, QString> firstReading;
    std::unordered_map<qint64, double> currentKm;
    {
        TTable& km = data.Tkm;
        TField& bus = km.fieldByName("KM_BUS_ID");
        TField& kmField = km.fieldByName("KM_KM");
        std::unordered_set<qint64> pending;
        for (const Bus& b : buses) pending.insert(b.id);
        std::unordered_set<qint64> needFirst = pending;
        const int n = km.rowCount();
        for (int r = 0; r < n && !pending.empty(); ++r) {
            if (km.isPendingRow(r)) continue;
            qint64 b = idAt(bus, r);
            if (!pending.count(b)) continue;
            auto k = numberAt(kmField, r);
            if (needFirst.erase(b)) firstReading[b] = k ? conv.formatNumber(*k) : QString();
            if (k) {
                currentKm[b] = *k;
                pending.erase(b);
            }
        }
    }

    std::vector<OverviewRow> rows;
    rows.reserve(buses.size());
    for (const Bus& b : buses) {
        OverviewRow row;
        row.busId = double(b.id);
        row.cells[0] = b.plate;
        row.cells[1] = b.number;
        auto m = models.find(b.model);
        row.cells[2] = m != models.end() ? m->second : kNoModel;

        auto i = inspections.find(b.id);
        if (i != inspections.end()) {
            row.cells[3] = conv.formatDate(i->second.date);
            row.inspectionOverdue = i->second.limit.isValid() && i->second.limit < today;
        } else {
            row.cells[3] = kNoInspection;
        }

        auto f = firstReading.find(b.id);
        row.cells[4] = f != firstReading.end() ? f->second : kNoReading;

        // Next operation due: the least kilometres left among the types of the
        // bus's model with a positive interval, ties to the smaller type;
        // types without an interval after them, by type.
        double current = 0;
        if (auto c = currentKm.find(b.id); c != currentKm.end())
            current = c->second;
        else if (auto v = highestVisitKm.find(b.id); v != highestVisitKm.end())
            current = v->second;
        std::optional<std::pair<double, qint64>> best;  // (km left, type)
        std::optional<qint64> bestWithoutInterval;
        if (auto links = typesOfModel.find(b.model); links != typesOfModel.end()) {
            for (qint64 t : links->second) {
                auto type = types.find(t);
                if (type == types.end()) continue;
                if (type->second.interval > 0) {
                    auto done = lastDone.find({b.id, t});
                    double left = (done != lastDone.end() ? done->second : 0) +
                                  type->second.interval - current;
                    if (!best || std::make_pair(left, t) < *best) best = std::make_pair(left, t);
                } else if (!bestWithoutInterval || t < *bestWithoutInterval) {
                    bestWithoutInterval = t;
                }
            }
        }
        if (best) {
            row.cells[5] = types[best->second].label;
            row.operationOverdue = best->first < 0;
        } else if (bestWithoutInterval) {
            row.cells[5] = types[*bestWithoutInterval].label;
        } else {
            row.cells[5] = kNoOperation;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvanel
