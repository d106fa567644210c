#include "database/fleet/FleetOverview.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "database/Udata.h"
#include "database/cursor/RowReading.h"
#include "database/fleet/DueList.h"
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
            types_.try_emplace(*i, Type{r.text(1), std::max(0.0, r.number(2).value_or(0)), 0});
    });
    namespace l = cat::busoperation;
    rows.inOrder(l::table, {l::BOP_TYBUID, l::BOP_TYOPID}, [&](const RowView& r) {
        const auto m = r.ref(0), t = r.ref(1);
        if (m && t) typesOfModel_[*m].push_back(*t);
    });
    // Types with an interval get a slot; lastDone_ and lastDay_ hold a row
    // of them per bus met in the visits.
    std::vector<qint64> timed;
    for (const auto& [t, type] : types_)
        if (type.km > 0 || type.months > 0) {
            typeSlots_.try_emplace(t, int(timed.size()));
            timed.push_back(t);
        }
    const IdSlots typeSlot(timed);
    const size_t typeCount = timed.size();

    // Visits: the bus, kilometres and day of each; the highest kilometres
    // per bus. The two largest tables of the step are read once, in file
    // order.
    struct Visit {
        int bus;
        double km;
        qint64 day;
    };
    std::vector<qint64> visitIds;
    std::vector<Visit> visits;  // as visitIds
    namespace e = cat::entretien;
    rows.everyRow(
        e::table, {e::ENT_ID, e::ENT_BUS_ID, e::ENT_KMREEL, e::ENT_DATE}, [&](const RowView& r) {
            const auto id = r.ref(0), b = r.ref(1);
            const auto k = r.number(2);
            if (!b) return;
            const auto [slot, fresh] = busSlots_.try_emplace(*b, int(highestVisitKm_.size()));
            if (fresh) highestVisitKm_.push_back(kNever);
            if (id) {
                const QDate day = r.date(3);
                visitIds.push_back(*id);
                visits.push_back(
                    {slot->second, k.value_or(0), day.isValid() ? day.toJulianDay() : kNoDay});
            }
            if (k) {
                double& highest = highestVisitKm_[size_t(slot->second)];
                highest = std::isnan(highest) ? *k : std::max(highest, *k);
            }
        });
    const IdSlots visitSlot(visitIds);
    lastDone_.assign(highestVisitKm_.size() * typeCount, kNever);
    lastDay_.assign(highestVisitKm_.size() * typeCount, kNoDay);
    // For each bus and type, the highest kilometres of a visit that included
    // it, and the latest day of such a visit.
    namespace op = cat::operation;
    rows.everyRow(op::table, {op::OP_ENT_ID, op::OP_TYOP_ID}, [&](const RowView& r) {
        const auto e = r.ref(0), t = r.ref(1);
        if (!t) return;
        const int ts = typeSlot(*t);
        if (ts < 0) return;  // no interval: not needed
        if (!e) return;
        const int v = visitSlot(*e);
        if (v < 0) return;
        const Visit& visit = visits[size_t(v)];
        const size_t at = size_t(visit.bus) * typeCount + size_t(ts);
        double& done = lastDone_[at];
        done = std::isnan(done) ? visit.km : std::max(done, visit.km);
        lastDay_[at] = std::max(lastDay_[at], visit.day);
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
                                                       std::optional<qint64> model) const {
    std::vector<Due> out;
    if (!model) return out;
    auto links = typesOfModel_.find(*model);
    if (links == typesOfModel_.end()) return out;
    const auto busSlot = bus ? busSlots_.find(*bus) : busSlots_.end();
    std::vector<qint64> timed;
    for (qint64 t : links->second)
        if (typeSlots_.count(t)) timed.push_back(t);
    std::sort(timed.begin(), timed.end());
    timed.erase(std::unique(timed.begin(), timed.end()), timed.end());
    out.reserve(timed.size());
    for (qint64 t : timed) {
        const Type& type = types_.at(t);
        Due due{type.label, t, type.km, type.months, std::nullopt, QDate()};
        if (busSlot != busSlots_.end()) {
            const size_t at =
                size_t(busSlot->second) * typeSlots_.size() + size_t(typeSlots_.at(t));
            if (!std::isnan(lastDone_[at])) due.lastDoneKm = lastDone_[at];
            if (lastDay_[at] != kNoDay) due.lastDoneDay = QDate::fromJulianDay(lastDay_[at]);
        }
        out.push_back(std::move(due));
    }
    return out;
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
        b::table, {b::BUS_ID, b::BUS_TYBUID, b::BUS_NUMPL, b::BUS_NUMID, b::BUS_DTMES},
        [&](const RowView& r) {
            FleetBus bus{r.ref(0), r.ref(1), r.text(2), r.text(3), std::nullopt, r.date(4)};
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

// The rows of the overview: each bus of the due list with its newest
// reading, its latest inspection and its most urgent operation.
std::vector<OverviewRow> assemble(const DueList& list, const NewestReadings& readings,
                                  const Conversions& conv, const DueHorizon& horizon) {
    // Each bus's first operation in the list's order.
    std::vector<const DueItem*> first(list.buses.size(), nullptr);
    for (const DueItem& i : list.items)
        if (i.kind == DueItem::Kind::Operation && !first[i.bus]) first[i.bus] = &i;
    std::vector<OverviewRow> rows;
    rows.reserve(list.buses.size());
    for (size_t k = 0; k < list.buses.size(); ++k) {
        const DueBus& due = list.buses[k];
        const FleetBus& b = due.bus;
        OverviewRow row;
        row.busId = b.id ? double(*b.id) : 0;
        row.cells[0] = b.plate;
        row.cells[1] = b.number;
        row.cells[2] = b.modelName.value_or(kNoModel);

        if (due.inspection) {
            row.cells[3] = conv.formatDate(due.inspection->date);
            const QDate limit = due.inspection->limit;
            row.inspectionOverdue = limit.isValid() && limit < list.today;
            if (row.inspectionOverdue) row.inspectionLimit = limit;
        } else {
            row.cells[3] = kNoInspection;
        }

        auto f = b.id ? readings.firstText.find(*b.id) : readings.firstText.end();
        row.cells[4] = f != readings.firstText.end() ? f->second : kNoReading;

        if (const DueItem* item = first[k]) {
            row.cells[5] = item->what;
            row.operationState = dueState(*item, horizon);
            row.operationWhy = dueReason(*item, conv);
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

std::vector<OverviewRow> computeFleetOverview(FleetRows& rows, const QDate& today,
                                              const DueHorizon& horizon) {
    const DueList list = dueItems(rows, today);
    std::vector<qint64> ids;
    ids.reserve(list.buses.size());
    for (const DueBus& b : list.buses)
        if (b.bus.id) ids.push_back(*b.bus.id);
    const NewestReadings readings = newestReadings(rows, ids, topReadings(ids.size()));
    return assemble(list, readings, rows.conversions(), horizon);
}

std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today,
                                              const DueHorizon& horizon) {
    prepareFleetTables(data);
    return computeFleetOverview(*cursorRows(data), today, horizon);
}

std::vector<OverviewRow> computeFleetOverview(RowStore& store, const Conversions& conv,
                                              const QDate& today, const DueHorizon& horizon) {
    return computeFleetOverview(*storeRows(store, conv), today, horizon);
}

}  // namespace corvanel
