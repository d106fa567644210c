#include "database/fleet/FleetOverview.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "database/cursor/RowReading.h"
#include "database/store/RowStore.h"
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

// Values read from a row store, as the cursors' fields read them.
std::optional<double> numberIn(const Value& v) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const int64_t* i = std::get_if<int64_t>(&v)) return double(*i);
    return std::nullopt;
}
std::optional<qint64> refIn(const Value& v) {
    return reference(numberIn(v));
}
QString textIn(const Value& v) {
    if (const std::string* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
    return {};
}
QDate dateIn(const Value& v) {
    if (const dbase::Date* d = std::get_if<dbase::Date>(&v))
        return QDate(d->year, d->month, d->day);
    return {};
}

// Calls fn(row) for every row of the table's tag order.
template <class Fn>
void forEachInOrder(RowStore& store, const cat::Table& table,
                    const std::vector<std::string>& fields, Fn fn) {
    const TableSchema& t = tableSchema(table);
    auto order = store.order(t, t.tag.name, fields);
    Row row;
    while (order->next(row)) fn(row);
}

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
    // answer every bus that has readings of late. The walk ends where the
    // rows do, without counting them (a long table on a server).
    int r = 0;
    for (; r < topRows && !needKm.empty() && km.hasRow(r); ++r) {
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
                km.forEachWithKeyRest(cat::km::KM_BUS_ID, double(b), [&](const StoredFields& rec) {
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
    for (; !needKm.empty() && km.hasRow(r); ++r) {
        if (km.isPendingRow(r)) continue;
        const auto b = refAt(bus, r);
        if (b && needKm.count(*b)) take(r, *b);
    }
    return out;
}

NewestReadings newestReadings(RowStore& store, const std::vector<qint64>& buses,
                              const Conversions& conv, int topRows) {
    NewestReadings out;
    std::unordered_set<qint64> needKm(buses.begin(), buses.end());
    std::unordered_set<qint64> needFirst = needKm;
    // One reading of bus b in the order; false once its kilometres are known.
    auto take = [&](qint64 b, const Value& km) {
        const auto k = numberIn(km);
        if (needFirst.erase(b)) out.firstText[b] = k ? conv.formatNumber(*k) : QString();
        if (k && needKm.erase(b)) out.currentKm[b] = *k;
        return !k;
    };
    const TableSchema& km = tableSchema(cat::km::table);
    const std::vector<std::string> fields = {cat::km::KM_BUS_ID.name, cat::km::KM_KM.name};
    {
        auto order = store.order(km, km.tag.name, fields);
        Row row;
        for (int r = 0; r < topRows && !needKm.empty() && order->next(row); ++r) {
            const auto b = refIn(row.values[0]);
            if (b && needKm.count(*b)) take(*b, row.values[1]);
        }
    }
    // The others, each followed through the order alone.
    for (const qint64 b : std::vector<qint64>(needKm.begin(), needKm.end()))
        store.forEachWhere(km, km.tag.name, cat::km::KM_BUS_ID.name, double(b), fields,
                           [&](const Row& row) { return take(b, row.values[1]); });
    return out;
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

std::unordered_map<qint64, Inspection> latestInspections(const TTable& t) {
    std::unordered_map<qint64, Inspection> out;
    const TField& id = t.fieldByName(cat::controle::CONT_ID);
    const TField& bus = t.fieldByName(cat::controle::CONT_BUSID);
    const TField& dtre = t.fieldByName(cat::controle::CONT_DTRE);
    const TField& dtli = t.fieldByName(cat::controle::CONT_DTLI);
    t.forEachStoredRecord([&](const StoredFields& r) {
        keepLatest(out, refIn(r, bus), {r.date(dtre), refIn(r, id).value_or(0), r.date(dtli)});
    });
    return out;
}

std::unordered_map<qint64, Inspection> latestInspections(RowStore& store) {
    std::unordered_map<qint64, Inspection> out;
    namespace c = cat::controle;
    store.scanValues(
        tableSchema(c::table),
        {c::CONT_ID.name, c::CONT_BUSID.name, c::CONT_DTRE.name, c::CONT_DTLI.name},
        [&](const Row& r) {
            keepLatest(out, refIn(r.values[1]),
                       {dateIn(r.values[2]), refIn(r.values[0]).value_or(0), dateIn(r.values[3])});
        });
    return out;
}

// ---- Next operation due ----------------------------------------------------

NextOperation::NextOperation(Tdata& data) {
    build(
        [&](const auto& sink) {
            const TField& id = data.Ttypeop.fieldByName(cat::typeop::TYOP_ID);
            const TField& lib = data.Ttypeop.fieldByName(cat::typeop::TYOP_LIB);
            const TField& kil = data.Ttypeop.fieldByName(cat::typeop::TYOP_KIL);
            forEachRow(data.Ttypeop, [&](int r) {
                if (const auto i = refAt(id, r))
                    sink(*i, lib.textAt(r), kil.numberAt(r).value_or(0));
            });
        },
        [&](const auto& sink) {
            const TField& model = data.Tbusoperation.fieldByName(cat::busoperation::BOP_TYBUID);
            const TField& type = data.Tbusoperation.fieldByName(cat::busoperation::BOP_TYOPID);
            forEachRow(data.Tbusoperation, [&](int r) {
                const auto m = refAt(model, r), t = refAt(type, r);
                if (m && t) sink(*m, *t);
            });
        },
        [&](const auto& sink) {
            const TField& id = data.Tentretien.fieldByName(cat::entretien::ENT_ID);
            const TField& bus = data.Tentretien.fieldByName(cat::entretien::ENT_BUS_ID);
            const TField& km = data.Tentretien.fieldByName(cat::entretien::ENT_KMREEL);
            data.Tentretien.forEachStoredRecord(
                [&](const StoredFields& r) { sink(refIn(r, id), refIn(r, bus), r.number(km)); });
        },
        [&](const auto& sink) {
            const TField& ent = data.Toperation.fieldByName(cat::operation::OP_ENT_ID);
            const TField& type = data.Toperation.fieldByName(cat::operation::OP_TYOP_ID);
            data.Toperation.forEachStoredRecord(
                [&](const StoredFields& r) { sink(refIn(r, ent), refIn(r, type)); });
        });
}

NextOperation::NextOperation(RowStore& store) {
    build(
        [&](const auto& sink) {
            namespace o = cat::typeop;
            forEachInOrder(store, o::table, {o::TYOP_ID.name, o::TYOP_LIB.name, o::TYOP_KIL.name},
                           [&](const Row& r) {
                               if (const auto i = refIn(r.values[0]))
                                   sink(*i, textIn(r.values[1]), numberIn(r.values[2]).value_or(0));
                           });
        },
        [&](const auto& sink) {
            namespace l = cat::busoperation;
            forEachInOrder(store, l::table, {l::BOP_TYBUID.name, l::BOP_TYOPID.name},
                           [&](const Row& r) {
                               const auto m = refIn(r.values[0]), t = refIn(r.values[1]);
                               if (m && t) sink(*m, *t);
                           });
        },
        [&](const auto& sink) {
            namespace e = cat::entretien;
            store.scanValues(
                tableSchema(e::table), {e::ENT_ID.name, e::ENT_BUS_ID.name, e::ENT_KMREEL.name},
                [&](const Row& r) {
                    sink(refIn(r.values[0]), refIn(r.values[1]), numberIn(r.values[2]));
                });
        },
        [&](const auto& sink) {
            namespace op = cat::operation;
            store.scanValues(tableSchema(op::table), {op::OP_ENT_ID.name, op::OP_TYOP_ID.name},
                             [&](const Row& r) { sink(refIn(r.values[0]), refIn(r.values[1])); });
        });
}

void NextOperation::build(const Feed<qint64, const QString&, double>& types,
                          const Feed<qint64, qint64>& links,
                          const Feed<Ref, Ref, std::optional<double>>& visitRows,
                          const Feed<Ref, Ref>& operations) {
    types([&](qint64 id, const QString& label, double interval) {
        types_.try_emplace(id, Type{label, interval});
    });
    links([&](qint64 model, qint64 type) { typesOfModel_[model].push_back(type); });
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
    visitRows([&](Ref id, Ref b, std::optional<double> k) {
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
    operations([&](Ref e, Ref t) {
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

std::vector<FleetBus> fleetBuses(const Tdata& data) {
    std::unordered_map<qint64, QString> models;
    {
        const TField& id = data.Ttypebus.fieldByName(cat::typebus::TYBU_ID);
        const TField& mod = data.Ttypebus.fieldByName(cat::typebus::TYBU_MOD);
        forEachRow(data.Ttypebus, [&](int r) {
            if (const auto i = refAt(id, r)) models.try_emplace(*i, mod.textAt(r));
        });
    }
    std::vector<FleetBus> buses;
    const TTable& t = data.Tbus;
    const TField& id = t.fieldByName(cat::bus::BUS_ID);
    const TField& pl = t.fieldByName(cat::bus::BUS_NUMPL);
    const TField& ni = t.fieldByName(cat::bus::BUS_NUMID);
    const TField& model = t.fieldByName(cat::bus::BUS_TYBUID);
    forEachRow(t, [&](int r) {
        FleetBus b{refAt(id, r), refAt(model, r), pl.textAt(r), ni.textAt(r), std::nullopt};
        if (auto m = b.model ? models.find(*b.model) : models.end(); m != models.end())
            b.modelName = m->second;
        buses.push_back(std::move(b));
    });
    return buses;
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

std::vector<OverviewRow> computeFleetOverview(Tdata& data, const QDate& today) {
    const Conversions& conv = data.conversions();
    prepareFleetTables(data);
    // Buses, in the order of their identifier tag; Tbus keeps its row.
    const std::vector<FleetBus> buses = fleetBuses(data);
    const std::vector<qint64> ids = busIdentifiers(buses);
    const NewestReadings readings = newestReadings(data.Tkm, ids, conv, topReadings(ids.size()));
    return assemble(buses, readings, latestInspections(data.Tcontrole), NextOperation(data), conv,
                    today);
}

std::vector<OverviewRow> computeFleetOverview(RowStore& store, const Conversions& conv,
                                              const QDate& today) {
    std::unordered_map<qint64, QString> models;
    namespace tb = cat::typebus;
    forEachInOrder(store, tb::table, {tb::TYBU_ID.name, tb::TYBU_MOD.name}, [&](const Row& r) {
        if (const auto i = refIn(r.values[0])) models.try_emplace(*i, textIn(r.values[1]));
    });
    std::vector<FleetBus> buses;
    forEachInOrder(store, cat::bus::table,
                   {cat::bus::BUS_ID.name, cat::bus::BUS_TYBUID.name, cat::bus::BUS_NUMPL.name,
                    cat::bus::BUS_NUMID.name},
                   [&](const Row& r) {
                       FleetBus b{refIn(r.values[0]), refIn(r.values[1]), textIn(r.values[2]),
                                  textIn(r.values[3]), std::nullopt};
                       if (auto m = b.model ? models.find(*b.model) : models.end();
                           m != models.end())
                           b.modelName = m->second;
                       buses.push_back(std::move(b));
                   });
    const std::vector<qint64> ids = busIdentifiers(buses);
    const NewestReadings readings = newestReadings(store, ids, conv, topReadings(ids.size()));
    return assemble(buses, readings, latestInspections(store), NextOperation(store), conv, today);
}

}  // namespace corvanel
