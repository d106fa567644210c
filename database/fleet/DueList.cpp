#include "database/fleet/DueList.h"

#include <algorithm>
#include <cmath>

#include "database/cursor/RowReading.h"
#include "database/Udata.h"

namespace corvanel {

// ---- Pace ------------------------------------------------------------------

namespace {

// One bus's readings met newest day first: its latest reading with
// kilometres, then the oldest with kilometres within `days` days of it.
struct PaceWalk {
    std::optional<Pace> latest;
    QDate oldestDay;
    double oldestKm = 0;
    bool done = false;  // past the window

    // Takes the next reading; false once the reading is older than the window.
    bool take(const QDate& day, std::optional<double> km, int days) {
        if (!day.isValid()) return true;  // undated: not a day of the pace
        if (!latest) {
            if (!km) return true;  // not typed yet: the pace starts further down
            latest = Pace{day, *km, std::nullopt};
            oldestDay = day;
            oldestKm = *km;
            return true;
        }
        if (day < latest->day.addDays(-days)) return false;
        if (km) {
            oldestDay = day;
            oldestKm = *km;
        }
        return true;
    }
    std::optional<Pace> pace() const {
        if (!latest) return std::nullopt;
        Pace p = *latest;
        const qint64 span = oldestDay.daysTo(p.day);
        if (span > 0 && p.km > oldestKm) p.kmPerDay = (p.km - oldestKm) / double(span);
        return p;
    }
};

}  // namespace

std::unordered_map<qint64, Pace> recentPace(const TTable& km, const std::vector<qint64>& buses,
                                            int days) {
    if (!cat::km::IKM_PK.is(km.indexName())) return {};
    const TField& kmField = km.fieldByName(cat::km::KM_KM);
    const TField& dayField = km.fieldByName(cat::km::KM_DATE);
    const TField& busField = km.fieldByName(cat::km::KM_BUS_ID);
    std::unordered_map<qint64, PaceWalk> walks;
    for (const qint64 b : buses) walks.try_emplace(b);

    // The readings of late stand at the top, newest day first: read them
    // while they are dated within the window (and a week) of the newest.
    // Buses read every day are answered there.
    // Once every bus is past its window, the rows left say nothing more.
    QDate newest, stop;
    size_t walking = walks.size();
    for (int r = 0; walking > 0 && km.hasRow(r); ++r) {
        if (km.isPendingRow(r)) continue;
        const QDate day = dayField.dateAt(r);
        if (!day.isValid()) break;  // undated readings come last
        if (!newest.isValid()) newest = day;
        if (day < newest.addDays(-days - 7)) {
            stop = day;
            break;
        }
        const auto b = refAt(busField, r);
        if (!b) continue;
        auto w = walks.find(*b);
        if (w == walks.end() || w->second.done) continue;
        w->second.done = !w->second.take(day, kmField.numberAt(r), days);
        if (w->second.done) --walking;
    }
    // Every reading older than `stop` is left: buses whose window reaches
    // that far, or without a reading of late, are followed from day to day.
    std::unordered_map<qint64, Pace> out;
    for (auto& [bus, walk] : walks) {
        if (stop.isValid() && !walk.done &&
            !(walk.latest && stop < walk.latest->day.addDays(-days))) {
            walk = PaceWalk();
            km.forEachWithKeyRest(cat::km::KM_BUS_ID, double(bus), [&](const StoredFields& r) {
                return walk.take(r.date(dayField), r.number(kmField), days);
            });
        }
        if (const auto p = walk.pace()) out.emplace(bus, *p);
    }
    return out;
}

QDate estimatedDay(const Pace& pace, double dueKm) {
    if (!pace.kmPerDay || !pace.day.isValid()) return {};
    const double days = std::ceil((dueKm - pace.km) / *pace.kmPerDay);
    // Kilometres far beyond any bus's reach are no date at all.
    if (std::abs(days) > 100 * 366) return {};
    return pace.day.addDays(qint64(days));
}

// ---- Items -----------------------------------------------------------------

namespace {

// The urgency order of DueList::items, as a key: past first; then those
// with a date (by days left), those without (by kilometres left), the types
// never done; then bus, inspection first, type; then the item's place, so
// that equal items keep their order.
struct Urgency {
    int group = 0;  // not past (0 or 3), plus the rank: date, kilometres, never done
    double measure = 0;
    size_t bus = 0;
    bool operation = false;
    qint64 type = 0;
    size_t place = 0;

    bool operator<(const Urgency& o) const {
        if (group != o.group) return group < o.group;
        if (measure != o.measure) return measure < o.measure;
        if (bus != o.bus) return bus < o.bus;
        if (operation != o.operation) return o.operation;
        if (type != o.type) return type < o.type;
        return place < o.place;
    }
};
Urgency urgency(const DueItem& i, size_t place) {
    const bool pastNeverDone = i.past && i.neverDone;
    const int rank = pastNeverDone ? 2 : i.daysLeft ? 0 : 1;
    const double measure =
        i.daysLeft ? double(*i.daysLeft) : (pastNeverDone ? 0 : i.kmLeft.value_or(0));
    return {(i.past ? 0 : 3) + rank, measure, i.bus, i.kind != DueItem::Kind::Inspection, i.type,
            place};
}

// The items in urgency order: their keys sorted, then each item moved to
// its place, cycle by cycle, in the same block.
void sortByUrgency(std::vector<DueItem>& items) {
    std::vector<Urgency> keys;
    keys.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k) keys.push_back(urgency(items[k], k));
    std::sort(keys.begin(), keys.end());
    // from[k]: where the item that belongs at k stands now.
    std::vector<size_t> from(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) from[k] = keys[k].place;
    for (size_t start = 0; start < from.size(); ++start) {
        if (from[start] == start) continue;
        DueItem held = std::move(items[start]);
        size_t k = start;
        while (from[k] != start) {
            const size_t next = from[k];
            items[k] = std::move(items[next]);
            from[k] = k;
            k = next;
        }
        items[k] = std::move(held);
        from[k] = k;
    }
}

}  // namespace

DueList dueItems(Tdata& data, const QDate& today) {
    prepareFleetTables(data);
    DueList list;
    list.today = today;
    std::vector<FleetBus> buses = fleetBuses(data);
    const auto paces = recentPace(data.Tkm, busIdentifiers(buses));
    const auto inspections = latestInspections(data.Tcontrole);
    const NextOperation next(data);

    // Each bus with its kilometres, its inspection's limit and where each of
    // its operation types stands; then the items, in one block.
    std::vector<QDate> limits(buses.size());
    std::vector<std::vector<NextOperation::Due>> dues(buses.size());
    size_t count = 0;
    list.buses.reserve(buses.size());
    for (FleetBus& fb : buses) {
        const size_t index = list.buses.size();
        DueBus& b = list.buses.emplace_back(DueBus{std::move(fb), 0, std::nullopt});
        std::optional<double> latest;
        if (b.bus.id)
            if (auto p = paces.find(*b.bus.id); p != paces.end()) {
                b.pace = p->second;
                latest = p->second.km;
            }
        b.currentKm = b.bus.id ? next.currentKm(*b.bus.id, latest) : 0;
        if (b.bus.id)
            if (auto i = inspections.find(*b.bus.id); i != inspections.end()) {
                limits[index] = i->second.limit;
                count += limits[index].isValid();
            }
        dues[index] = next.duesFor(b.bus.id, b.bus.model, b.currentKm);
        count += dues[index].size();
    }

    list.items.reserve(count);
    for (size_t index = 0; index < list.buses.size(); ++index) {
        const DueBus& b = list.buses[index];
        if (limits[index].isValid()) {
            DueItem& item = list.items.emplace_back();
            item.kind = DueItem::Kind::Inspection;
            item.bus = index;
            item.what = kInspectionLabel;
            item.date = limits[index];
            item.daysLeft = today.daysTo(item.date);
            item.past = item.date < today;
        }
        for (const NextOperation::Due& due : dues[index]) {
            DueItem& item = list.items.emplace_back();
            item.bus = index;
            item.type = due.type;
            item.what = due.label;
            item.dueKm = due.dueKm;
            item.kmLeft = due.kmLeft;
            item.past = due.kmLeft < 0;
            item.neverDone = !due.lastDoneKm;
            if (b.pace && !(item.neverDone && item.past)) {
                item.date = estimatedDay(*b.pace, due.dueKm);
                if (item.date.isValid()) item.daysLeft = today.daysTo(item.date);
            }
        }
    }
    sortByUrgency(list.items);
    return list;
}

std::vector<const DueItem*> withinHorizon(const DueList& list, const DueHorizon& horizon) {
    std::vector<const DueItem*> out;
    for (const DueItem& i : list.items)
        if (i.past || (i.kmLeft && *i.kmLeft <= horizon.km) ||
            (i.daysLeft && *i.daysLeft <= horizon.days))
            out.push_back(&i);
    return out;
}

// ---- Texts -----------------------------------------------------------------

QStringList dueColumnTitles() {
    return {QStringLiteral("Plaque"),       QStringLiteral("N° d'identification"),
            QStringLiteral("Modèle"),       QStringLiteral("Échéance"),
            QStringLiteral("Km actuels"),   QStringLiteral("Prévue à (km)"),
            QStringLiteral("Date prévue"),  QStringLiteral("Reste (km)"),
            QStringLiteral("Reste (jours)")};
}

QStringList dueCells(const DueList& list, const DueItem& item, const Conversions& conv,
                     bool grouped) {
    auto number = [&](double v) { return grouped ? conv.formatGrouped(v) : conv.formatNumber(v); };
    const DueBus& b = list.buses.at(item.bus);
    const bool hideKm = item.neverDone && item.past;
    // The list made in one piece: a cell at a time costs as much again.
    return {b.bus.plate,
            b.bus.number,
            b.bus.modelName.value_or(QString()),
            item.what,
            number(b.currentKm),
            item.dueKm && !hideKm ? number(*item.dueKm) : QString(),
            conv.formatDate(item.date),
            hideKm ? kNeverDone : item.kmLeft ? number(*item.kmLeft) : QString(),
            item.daysLeft ? conv.formatNumber(double(*item.daysLeft)) : QString()};
}

}  // namespace corvanel
