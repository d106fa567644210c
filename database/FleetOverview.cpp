#include "database/FleetOverview.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "database/RowReading.h"
#include "database/Udata.h"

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

NewestReadings newestReadings(const TTable& km, const std::vector<qint64>& buses,
                              const Conversions& conv, int topRows) {
    NewestReadings out;
    const TField& bus = km.fieldByName(cat::km::KM_BUS_ID);
    const TField& kmField = km.fieldByName(cat::km::KM_KM);
    std::unordered_set<qint64> needKm(buses.begin(), buses.end());
    std::unordered_set<qint64> needFirst = needKm;
    auto take = [&](int r, qint64 b) {
        const auto k = kmField.numberAt(r);
        if (needFirst.erase(b)) out.firstText[b] = k ? conv.formatNumber(*k) : QString();
        if (k && needKm.erase(b)) out.currentKm[b] = *k;
    };
    // The readings of a day stand together, newest day first: the top rows
    // answer every bus that has readings of late.
    const int n = km.rowCount();
    const int top = std::min(n, topRows);
    int r = 0;
    for (; r < top && !needKm.empty(); ++r) {
        if (km.isPendingRow(r)) continue;
        const auto b = refAt(bus, r);
        if (b && needKm.count(*b)) take(r, *b);
    }
    if (needKm.empty()) return out;
    // Buses not answered by the top rows: a few are followed through the
    // tag, from day to day, a search or two each whatever the table's size.
    if (needKm.size() <= kBusesFollowed) {
        bool followed = true;
        for (const qint64 b : std::vector<qint64>(needKm.begin(), needKm.end())) {
            followed =
                km.forEachWithKeyRest(cat::km::KM_BUS_ID, double(b), [&](const StoredRecord& rec) {
                    const auto k = rec.number(kmField);
                    if (needFirst.erase(b))
                        out.firstText[b] = k ? conv.formatNumber(*k) : QString();
                    if (k) out.currentKm[b] = *k;
                    return !k;
                });
            if (!followed) break;  // the tag has no day ahead of the bus
            needKm.erase(b);
            needFirst.erase(b);
        }
        if (followed) return out;
    }
    // A bus not met: its first reading, if any, through the cursor's search.
    for (auto it = needFirst.begin(); it != needFirst.end();) {
        const qint64 b = *it;
        const int row = km.findRow(cat::km::KM_BUS_ID, QVariant(double(b)));
        it = needFirst.erase(it);
        if (row < 0) {
            needKm.erase(b);  // no reading at all
            continue;
        }
        const auto k = kmField.numberAt(row);
        out.firstText[b] = k ? conv.formatNumber(*k) : QString();
        if (k) {
            out.currentKm[b] = *k;
            needKm.erase(b);
        }
    }
    // Buses whose readings of late have no kilometres typed: further down.
    for (; r < n && !needKm.empty(); ++r) {
        if (km.isPendingRow(r)) continue;
        const auto b = refAt(bus, r);
        if (b && needKm.count(*b)) take(r, *b);
    }
    return out;
}

// ---- Latest inspections ----------------------------------------------------

std::unordered_map<qint64, Inspection> latestInspections(const TTable& t) {
    std::unordered_map<qint64, Inspection> out;
    const TField& id = t.fieldByName(cat::controle::CONT_ID);
    const TField& bus = t.fieldByName(cat::controle::CONT_BUSID);
    const TField& dtre = t.fieldByName(cat::controle::CONT_DTRE);
    const TField& dtli = t.fieldByName(cat::controle::CONT_DTLI);
    t.forEachStoredRecord([&](const StoredRecord& r) {
        const auto b = refIn(r, bus);
        if (!b) return;
        Inspection i{r.date(dtre), refIn(r, id).value_or(0), r.date(dtli)};
        auto [it, fresh] = out.try_emplace(*b, i);
        if (!fresh && later(i, it->second)) it->second = i;
    });
    return out;
}

// ---- Next operation due ----------------------------------------------------

NextOperation::NextOperation(Tdata& data) {
    {
        const TField& id = data.Ttypeop.fieldByName(cat::typeop::TYOP_ID);
        const TField& lib = data.Ttypeop.fieldByName(cat::typeop::TYOP_LIB);
        const TField& kil = data.Ttypeop.fieldByName(cat::typeop::TYOP_KIL);
        forEachRow(data.Ttypeop, [&](int r) {
            if (const auto i = refAt(id, r))
                types_.try_emplace(*i, Type{lib.textAt(r), kil.numberAt(r).value_or(0)});
        });
    }
    {
        const TField& model = data.Tbusoperation.fieldByName(cat::busoperation::BOP_TYBUID);
        const TField& type = data.Tbusoperation.fieldByName(cat::busoperation::BOP_TYOPID);
        forEachRow(data.Tbusoperation, [&](int r) {
            const auto m = refAt(model, r), t = refAt(type, r);
            if (m && t) typesOfModel_[*m].push_back(*t);
        });
    }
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
    {
        const TField& id = data.Tentretien.fieldByName(cat::entretien::ENT_ID);
        const TField& bus = data.Tentretien.fieldByName(cat::entretien::ENT_BUS_ID);
        const TField& km = data.Tentretien.fieldByName(cat::entretien::ENT_KMREEL);
        data.Tentretien.forEachStoredRecord([&](const StoredRecord& r) {
            const auto b = refIn(r, bus);
            if (!b) return;
            const auto [slot, fresh] = busSlots_.try_emplace(*b, int(highestVisitKm_.size()));
            if (fresh) highestVisitKm_.push_back(kNever);
            const auto k = r.number(km);
            if (const auto i = refIn(r, id)) {
                visitIds.push_back(*i);
                visits.emplace_back(slot->second, k.value_or(0));
            }
            if (k) {
                double& highest = highestVisitKm_[size_t(slot->second)];
                highest = std::isnan(highest) ? *k : std::max(highest, *k);
            }
        });
    }
    const IdSlots visitSlot(visitIds);
    lastDone_.assign(highestVisitKm_.size() * typeCount, kNever);
    // For each bus and type, the highest kilometres of a visit that included it.
    const TField& ent = data.Toperation.fieldByName(cat::operation::OP_ENT_ID);
    const TField& type = data.Toperation.fieldByName(cat::operation::OP_TYOP_ID);
    data.Toperation.forEachStoredRecord([&](const StoredRecord& r) {
        const auto t = refIn(r, type);
        if (!t) return;
        const int ts = typeSlot(*t);
        if (ts < 0) return;  // no interval: not needed
        const auto e = refIn(r, ent);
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

std::optional<NextOperation::Due> NextOperation::dueFor(std::optional<qint64> bus,
                                                        std::optional<qint64> model,
                                                        double currentKm) const {
    if (!model) return std::nullopt;
    auto links = typesOfModel_.find(*model);
    if (links == typesOfModel_.end()) return std::nullopt;
    const auto busSlot = bus ? busSlots_.find(*bus) : busSlots_.end();
    std::optional<std::pair<double, qint64>> best;  // (km left, type)
    std::optional<qint64> withoutInterval;
    for (qint64 t : links->second) {
        auto type = types_.find(t);
        if (type == types_.end()) continue;
        if (type->second.interval > 0) {
            double done = 0;
            if (busSlot != busSlots_.end()) {
                const double d = lastDone_[size_t(busSlot->second) * typeSlots_.size() +
                                           size_t(typeSlots_.at(t))];
                if (!std::isnan(d)) done = d;
            }
            const double left = done + type->second.interval - currentKm;
            if (!best || std::make_pair(left, t) < *best) best = std::make_pair(left, t);
        } else if (!withoutInterval || t < *withoutInterval) {
            withoutInterval = t;
        }
    }
    if (best) return Due{types_.at(best->second).label, best->first, true};
    if (withoutInterval) return Due{types_.at(*withoutInterval).label, 0, false};
    return std::nullopt;
}

// ---- The overview ----------------------------------------------------------

std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today) {
    const Conversions& conv = data.conversions();
    for (TTable* t : {&data.Tbus, &data.Ttypebus, &data.Tcontrole, &data.Tkm, &data.Tbusoperation,
                      &data.Ttypeop, &data.Tentretien, &data.Toperation})
        t->checkBrowseMode();
    data.Tkm.setIndexName(cat::km::IKM_PK);

    std::unordered_map<qint64, QString> models;
    {
        const TField& id = data.Ttypebus.fieldByName(cat::typebus::TYBU_ID);
        const TField& mod = data.Ttypebus.fieldByName(cat::typebus::TYBU_MOD);
        forEachRow(data.Ttypebus, [&](int r) {
            if (const auto i = refAt(id, r)) models.try_emplace(*i, mod.textAt(r));
        });
    }

    // Buses, in the order of their identifier tag; Tbus keeps its row.
    struct Bus {
        std::optional<qint64> id, model;
        QString plate, number;
    };
    std::vector<Bus> buses;
    std::vector<qint64> ids;
    {
        const TTable& t = data.Tbus;
        const TField& id = t.fieldByName(cat::bus::BUS_ID);
        const TField& pl = t.fieldByName(cat::bus::BUS_NUMPL);
        const TField& ni = t.fieldByName(cat::bus::BUS_NUMID);
        const TField& model = t.fieldByName(cat::bus::BUS_TYBUID);
        forEachRow(t, [&](int r) {
            buses.push_back({refAt(id, r), refAt(model, r), pl.textAt(r), ni.textAt(r)});
            if (buses.back().id) ids.push_back(*buses.back().id);
        });
    }

    // Many days of readings of the whole fleet before buses are looked up.
    const NewestReadings readings =
        newestReadings(data.Tkm, ids, conv, std::max(1 << 16, 64 * int(ids.size())));
    const auto inspections = latestInspections(data.Tcontrole);
    const NextOperation next(data);

    std::vector<OverviewRow> rows;
    rows.reserve(buses.size());
    for (const Bus& b : buses) {
        OverviewRow row;
        row.busId = b.id ? double(*b.id) : 0;
        row.cells[0] = b.plate;
        row.cells[1] = b.number;
        auto m = b.model ? models.find(*b.model) : models.end();
        row.cells[2] = m != models.end() ? m->second : kNoModel;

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

}  // namespace corvanel
