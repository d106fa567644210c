#include "database/fleet/FleetOverview.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "database/Udata.h"
#include "database/cursor/RowReading.h"
#include "database/fleet/FleetRows.h"
#include "database/store/RowStore.h"

namespace corvanel {

namespace {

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

// Slots for identifiers: the position of each identifier's first occurrence
// in the list given. Identifiers given out by the program are dense, so they
// index a table; far-apart ones (typed in another program) are hashed.
class IdSlots {
  public:
    explicit IdSlots(const std::vector<qint64>& ids) {
        if (ids.empty()) return;
        const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
        const quint64 span = quint64(*hi) - quint64(*lo);  // cannot overflow
        dense_ = span < 4 * quint64(ids.size()) + 1024;
        base_ = *lo;
        if (dense_) table_.assign(size_t(span) + 1, -1);
        for (size_t k = 0; k < ids.size(); ++k) {
            if (dense_) {
                int& slot = table_[size_t(quint64(ids[k]) - quint64(base_))];
                if (slot < 0) slot = int(k);
            } else {
                hashed_.try_emplace(ids[k], int(k));
            }
        }
    }
    // -1 for an identifier not in the list.
    int operator()(qint64 id) const {
        if (!dense_) {
            auto it = hashed_.find(id);
            return it != hashed_.end() ? it->second : -1;
        }
        const quint64 k = quint64(id) - quint64(base_);
        return id >= base_ && k < table_.size() ? table_[size_t(k)] : -1;
    }

  private:
    bool dense_ = true;
    qint64 base_ = 0;
    std::vector<int> table_;
    std::unordered_map<qint64, int> hashed_;
};

}  // namespace

// ---- Newest readings -------------------------------------------------------

NewestReadings newestReadings(FleetRows& rows, const std::vector<qint64>& buses, int topRows) {
    namespace km = cat::km;
    const Conversions& conv = rows.conversions();
    const FleetRows::Fields fields = {km::KM_BUS_ID, km::KM_KM};
    NewestReadings out;
    std::unordered_set<qint64> needKm(buses.begin(), buses.end());
    std::unordered_set<qint64> needFirst = needKm;
    // One reading of bus b; false once its kilometres are known.
    auto take = [&](qint64 b, std::optional<double> k) {
        if (needFirst.erase(b)) out.firstText[b] = k ? conv.formatNumber(*k) : QString();
        if (k && needKm.erase(b)) out.currentKm[b] = *k;
        return !k;
    };
    auto walk = [&](int from, int count) {
        int read = 0;
        rows.walk(
            km::table, fields,
            [&](const RowView& r) {
                if (read >= count || needKm.empty()) return false;
                ++read;
                const auto b = r.ref(0);
                if (b && needKm.count(*b)) take(*b, r.number(1));
                return true;
            },
            from);
        return read;
    };
    // The readings of a day stand together, newest day first: the top rows
    // answer every bus that has readings of late.
    const int top = walk(0, topRows);
    if (needKm.empty()) return out;
    // Buses not answered by the top rows: followed through the order, from
    // day to day, a search or two each whatever the table's size (as many
    // as the rows' source finds it worth).
    if (needKm.size() <= rows.followLimit()) {
        bool followed = true;
        for (const qint64 b : std::vector<qint64>(needKm.begin(), needKm.end())) {
            followed = rows.following(km::table, km::KM_BUS_ID, b, fields,
                                      [&](const RowView& r) { return take(b, r.number(1)); });
            if (!followed) break;  // the order has no day ahead of the bus
            needKm.erase(b);
            needFirst.erase(b);
        }
        if (followed) return out;
    }
    // A bus not met: its first reading, if any, through a search.
    for (auto it = needFirst.begin(); it != needFirst.end();) {
        const qint64 b = *it;
        it = needFirst.erase(it);
        const bool found =
            rows.firstWhere(km::table, km::KM_BUS_ID, b, fields, [&](const RowView& r) {
                const auto k = r.number(1);
                out.firstText[b] = k ? conv.formatNumber(*k) : QString();
                if (k) {
                    out.currentKm[b] = *k;
                    needKm.erase(b);
                }
            });
        if (!found) needKm.erase(b);  // no reading at all
    }
    // Buses whose readings of late have no kilometres typed: further down.
    walk(top, std::numeric_limits<int>::max());
    return out;
}

NewestReadings newestReadings(const TTable& km, const std::vector<qint64>& buses,
                              const Conversions& conv, int topRows) {
    return newestReadings(*cursorRows(km, conv), buses, topRows);
}

NewestReadings newestReadings(RowStore& store, const std::vector<qint64>& buses,
                              const Conversions& conv, int topRows) {
    return newestReadings(*storeRows(store, conv), buses, topRows);
}

// ---- Latest inspections ----------------------------------------------------

namespace {

void keepLatest(std::unordered_map<qint64, Inspection>& out, std::optional<qint64> bus,
                const Inspection& i) {
    if (!bus) return;
    auto [it, fresh] = out.try_emplace(*bus, i);
    if (!fresh && later(i, it->second)) it->second = i;
}

}  // namespace

std::unordered_map<qint64, Inspection> latestInspections(FleetRows& rows) {
    std::unordered_map<qint64, Inspection> out;
    namespace c = cat::controle;
    rows.everyRow(c::table, {c::CONT_ID, c::CONT_BUSID, c::CONT_DTRE, c::CONT_DTLI},
                  [&](const RowView& r) {
                      keepLatest(out, r.ref(1), {r.date(2), r.ref(0).value_or(0), r.date(3)});
                  });
    return out;
}

std::unordered_map<qint64, Inspection> latestInspections(const TTable& inspections) {
    return latestInspections(*cursorRows(inspections, Conversions::forSystem()));
}

std::unordered_map<qint64, Inspection> latestInspections(RowStore& store) {
    return latestInspections(*storeRows(store, Conversions::forSystem()));
}

// ---- Next operation due ----------------------------------------------------

NextOperation::NextOperation(Tdata& data) : NextOperation(*cursorRows(data)) {}

NextOperation::NextOperation(RowStore& store)
    : NextOperation(*storeRows(store, Conversions::forSystem())) {}

NextOperation::NextOperation(FleetRows& rows) {
    namespace o = cat::typeop;
    rows.inOrder(o::table, {o::TYOP_ID, o::TYOP_LIB, o::TYOP_KIL}, [&](const RowView& r) {
        if (const auto i = r.ref(0))
            types_.try_emplace(*i, Type{r.text(1), r.number(2).value_or(0)});
    });
    namespace l = cat::busoperation;
    rows.inOrder(l::table, {l::BOP_TYBUID, l::BOP_TYOPID}, [&](const RowView& r) {
        const auto m = r.ref(0), t = r.ref(1);
        if (m && t) typesOfModel_[*m].push_back(*t);
    });
    // Types with an interval get a slot; lastDone_ holds a row of them per
    // bus met in the visits.
    std::vector<qint64> timed;
    for (const auto& [t, type] : types_)
        if (type.interval > 0) {
            typeSlots_.try_emplace(t, int(timed.size()));
            timed.push_back(t);
        }
    const IdSlots typeSlot(timed);
    const size_t typeCount = timed.size();

    // Visits: the bus and kilometres of each; the highest kilometres per bus.
    // The two largest tables of the step are read once, in file order.
    std::vector<qint64> visitIds;
    std::vector<std::pair<int, double>> visits;  // (bus slot, km), as visitIds
    namespace e = cat::entretien;
    rows.everyRow(e::table, {e::ENT_ID, e::ENT_BUS_ID, e::ENT_KMREEL}, [&](const RowView& r) {
        const auto id = r.ref(0), b = r.ref(1);
        const auto k = r.number(2);
        if (!b) return;
        const auto [slot, fresh] = busSlots_.try_emplace(*b, int(highestVisitKm_.size()));
        if (fresh) highestVisitKm_.push_back(kNever);
        if (id) {
            visitIds.push_back(*id);
            visits.emplace_back(slot->second, k.value_or(0));
        }
        if (k) {
            double& highest = highestVisitKm_[size_t(slot->second)];
            highest = std::isnan(highest) ? *k : std::max(highest, *k);
        }
    });
    const IdSlots visitSlot(visitIds);
    lastDone_.assign(highestVisitKm_.size() * typeCount, kNever);
    // For each bus and type, the highest kilometres of a visit that included it.
    namespace op = cat::operation;
    rows.everyRow(op::table, {op::OP_ENT_ID, op::OP_TYOP_ID}, [&](const RowView& r) {
        const auto e = r.ref(0), t = r.ref(1);
        if (!t) return;
        const int ts = typeSlot(*t);
        if (ts < 0) return;  // no interval: not needed
        if (!e) return;
        const int v = visitSlot(*e);
        if (v < 0) return;
        const auto [bus, km] = visits[size_t(v)];
        double& done = lastDone_[size_t(bus) * typeCount + size_t(ts)];
        done = std::isnan(done) ? km : std::max(done, km);
    });
}

double NextOperation::currentKm(qint64 bus, std::optional<double> latestReading) const {
    if (latestReading) return *latestReading;
    auto b = busSlots_.find(bus);
    if (b == busSlots_.end()) return 0;
    const double highest = highestVisitKm_[size_t(b->second)];
    return std::isnan(highest) ? 0 : highest;
}

std::vector<NextOperation::Due> NextOperation::duesFor(std::optional<qint64> bus,
                                                       std::optional<qint64> model,
                                                       double currentKm) const {
    std::vector<Due> out;
    if (!model) return out;
    auto links = typesOfModel_.find(*model);
    if (links == typesOfModel_.end()) return out;
    const auto busSlot = bus ? busSlots_.find(*bus) : busSlots_.end();
    std::vector<qint64> timed;
    for (qint64 t : links->second) {
        auto type = types_.find(t);
        if (type != types_.end() && type->second.interval > 0) timed.push_back(t);
    }
    std::sort(timed.begin(), timed.end());
    timed.erase(std::unique(timed.begin(), timed.end()), timed.end());
    out.reserve(timed.size());
    for (qint64 t : timed) {
        const Type& type = types_.at(t);
        Due due{type.label, 0, true, t, std::nullopt, 0};
        if (busSlot != busSlots_.end()) {
            const double d =
                lastDone_[size_t(busSlot->second) * typeSlots_.size() + size_t(typeSlots_.at(t))];
            if (!std::isnan(d)) due.lastDoneKm = d;
        }
        due.dueKm = due.lastDoneKm.value_or(0) + type.interval;
        due.kmLeft = due.dueKm - currentKm;
        out.push_back(std::move(due));
    }
    return out;
}

std::optional<NextOperation::Due> NextOperation::dueFor(std::optional<qint64> bus,
                                                        std::optional<qint64> model,
                                                        double currentKm) const {
    if (!model) return std::nullopt;
    auto links = typesOfModel_.find(*model);
    if (links == typesOfModel_.end()) return std::nullopt;
    // The least kilometres left, ties to the smaller type (dues come by type).
    const std::vector<Due> dues = duesFor(bus, model, currentKm);
    if (!dues.empty())
        return *std::min_element(dues.begin(), dues.end(),
                                 [](const Due& a, const Due& b) { return a.kmLeft < b.kmLeft; });
    std::optional<qint64> withoutInterval;
    for (qint64 t : links->second)
        if (types_.count(t) && (!withoutInterval || t < *withoutInterval)) withoutInterval = t;
    if (withoutInterval)
        return Due{types_.at(*withoutInterval).label, 0, false, *withoutInterval, std::nullopt, 0};
    return std::nullopt;
}

// ---- The overview ----------------------------------------------------------

void prepareFleetTables(Tdata& data) {
    for (TTable* t : {&data.Tbus, &data.Ttypebus, &data.Tcontrole, &data.Tkm, &data.Tbusoperation,
                      &data.Ttypeop, &data.Tentretien, &data.Toperation})
        t->checkBrowseMode();
    data.Tkm.setIndexName(cat::km::IKM_PK);
}

std::vector<FleetBus> fleetBuses(FleetRows& rows) {
    std::unordered_map<qint64, QString> models;
    namespace tb = cat::typebus;
    rows.inOrder(tb::table, {tb::TYBU_ID, tb::TYBU_MOD}, [&](const RowView& r) {
        if (const auto i = r.ref(0)) models.try_emplace(*i, r.text(1));
    });
    std::vector<FleetBus> buses;
    namespace b = cat::bus;
    rows.inOrder(
        b::table, {b::BUS_ID, b::BUS_TYBUID, b::BUS_NUMPL, b::BUS_NUMID}, [&](const RowView& r) {
            FleetBus bus{r.ref(0), r.ref(1), r.text(2), r.text(3), std::nullopt};
            if (auto m = bus.model ? models.find(*bus.model) : models.end(); m != models.end())
                bus.modelName = m->second;
            buses.push_back(std::move(bus));
        });
    return buses;
}

std::vector<FleetBus> fleetBuses(const Tdata& data) {
    return fleetBuses(*cursorRows(data));
}

std::vector<qint64> busIdentifiers(const std::vector<FleetBus>& buses) {
    std::vector<qint64> ids;
    ids.reserve(buses.size());
    for (const FleetBus& b : buses)
        if (b.id) ids.push_back(*b.id);
    return ids;
}

namespace {

// The rows of the overview from what its steps found.
std::vector<OverviewRow> assemble(const std::vector<FleetBus>& buses,
                                  const NewestReadings& readings,
                                  const std::unordered_map<qint64, Inspection>& inspections,
                                  const NextOperation& next, const Conversions& conv,
                                  const QDate& today) {
    std::vector<OverviewRow> rows;
    rows.reserve(buses.size());
    for (const FleetBus& b : buses) {
        OverviewRow row;
        row.busId = b.id ? double(*b.id) : 0;
        row.cells[0] = b.plate;
        row.cells[1] = b.number;
        row.cells[2] = b.modelName.value_or(kNoModel);

        auto i = b.id ? inspections.find(*b.id) : inspections.end();
        if (i != inspections.end()) {
            row.cells[3] = conv.formatDate(i->second.date);
            row.inspectionOverdue = i->second.limit.isValid() && i->second.limit < today;
            if (row.inspectionOverdue) row.inspectionLimit = i->second.limit;
        } else {
            row.cells[3] = kNoInspection;
        }

        auto f = b.id ? readings.firstText.find(*b.id) : readings.firstText.end();
        row.cells[4] = f != readings.firstText.end() ? f->second : kNoReading;

        std::optional<double> latest;
        if (b.id)
            if (auto c = readings.currentKm.find(*b.id); c != readings.currentKm.end())
                latest = c->second;
        const double current = b.id ? next.currentKm(*b.id, latest) : 0;
        if (const auto due = next.dueFor(b.id, b.model, current)) {
            row.cells[5] = due->label;
            row.operationOverdue = due->hasInterval && due->kmLeft < 0;
            if (row.operationOverdue) row.overdueKm = -due->kmLeft;
        } else {
            row.cells[5] = kNoOperation;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Many days of readings of the whole fleet before buses are looked up.
int topReadings(size_t buses) {
    return std::max(1 << 16, 64 * int(buses));
}

}  // namespace

std::vector<OverviewRow> computeFleetOverview(FleetRows& rows, const QDate& today) {
    // Buses, in the order of their identifier tag.
    const std::vector<FleetBus> buses = fleetBuses(rows);
    const std::vector<qint64> ids = busIdentifiers(buses);
    const NewestReadings readings = newestReadings(rows, ids, topReadings(ids.size()));
    return assemble(buses, readings, latestInspections(rows), NextOperation(rows),
                    rows.conversions(), today);
}

std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today) {
    prepareFleetTables(data);
    return computeFleetOverview(*cursorRows(data), today);
}

std::vector<OverviewRow> computeFleetOverview(RowStore& store, const Conversions& conv,
                                              const QDate& today) {
    return computeFleetOverview(*storeRows(store, conv), today);
}

}  // namespace corvanel
