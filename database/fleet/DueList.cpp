#include "database/fleet/DueList.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "database/Udata.h"
#include "database/cursor/RowReading.h"
#include "database/fleet/FleetRows.h"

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
    return recentPace(*cursorRows(km, Conversions::forSystem()), buses, days);
}

std::unordered_map<qint64, Pace> recentPace(FleetRows& rows, const std::vector<qint64>& buses,
                                            int days) {
    namespace km = cat::km;
    const FleetRows::Fields fields = {km::KM_DATE, km::KM_BUS_ID, km::KM_KM};
    std::unordered_map<qint64, PaceWalk> walks;
    for (const qint64 b : buses) walks.try_emplace(b);

    // The readings of late stand at the top, newest day first: read them
    // while they are dated within the window (and a week) of the newest.
    // Buses read every day are answered there.
    // Once every bus is past its window, the rows left say nothing more.
    QDate newest, stop;
    size_t walking = walks.size();
    rows.walk(km::table, fields, [&](const RowView& r) {
        if (walking == 0) return false;
        const QDate day = r.date(0);
        if (!day.isValid()) return false;  // undated readings come last
        if (!newest.isValid()) newest = day;
        if (day < newest.addDays(-days - 7)) {
            stop = day;
            return false;
        }
        const auto b = r.ref(1);
        if (!b) return true;
        auto w = walks.find(*b);
        if (w == walks.end() || w->second.done) return true;
        w->second.done = !w->second.take(day, r.number(2), days);
        if (w->second.done) --walking;
        return true;
    });
    // Every reading older than `stop` is left: buses whose window reaches
    // that far, or without a reading of late, are followed from day to day.
    std::unordered_map<qint64, Pace> out;
    for (auto& [bus, walk] : walks) {
        if (stop.isValid() && !walk.done &&
            !(walk.latest && stop < walk.latest->day.addDays(-days))) {
            walk = PaceWalk();
            rows.following(km::table, km::KM_BUS_ID, bus, fields, [&](const RowView& r) {
                return walk.take(r.date(0), r.number(2), days);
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

// ---- A bus's start ---------------------------------------------------------

std::unordered_map<qint64, BusStart> firstReadings(FleetRows& rows,
                                                   const std::vector<qint64>& buses) {
    namespace km = cat::km;
    std::unordered_map<qint64, BusStart> out;
    if (buses.empty()) return out;
    const std::unordered_set<qint64> wanted(buses.begin(), buses.end());
    // The readings' order ends on the oldest day: walked from there, a bus's
    // first reading met is on its earliest day. Once every bus has one, the
    // rest of that day may still hold fewer kilometres for the last ones
    // found; the days after it hold nothing earlier. On a fleet whose buses
    // started together, a few days of rows; a bus without any reading makes
    // it the whole order.
    QDate lastDay;  // the day every bus asked for had been found on
    rows.walkBack(km::table, {km::KM_BUS_ID, km::KM_DATE, km::KM_KM}, [&](const RowView& r) {
        const QDate day = r.date(1);
        if (!day.isValid()) return true;  // undated readings end the order
        if (lastDay.isValid() && day != lastDay) return false;
        const auto b = r.ref(0);
        const auto k = r.number(2);
        if (!b || !k || !wanted.count(*b)) return true;
        auto [it, fresh] = out.try_emplace(*b, BusStart{day, *k});
        BusStart& first = it->second;
        if (!fresh && (day < first.day || (day == first.day && *k < first.km)))
            first = BusStart{day, *k};
        if (fresh && out.size() == wanted.size()) lastDay = day;
        return true;
    });
    return out;
}

// ---- Items -----------------------------------------------------------------

std::optional<DueItem> operationDue(const NextOperation::Due& due, const BusStart& start,
                                    double currentKm, const std::optional<Pace>& pace,
                                    const QDate& today) {
    DueItem item;
    item.type = due.type;
    item.what = due.label;
    item.neverDone = !due.lastDoneKm;
    item.fromKm = due.lastDoneKm.value_or(start.km);
    item.fromDay = item.neverDone ? start.day : due.lastDoneDay;
    const bool byKm = due.intervalKm > 0;
    const bool byDate = due.months > 0 && item.fromDay.isValid();
    if (!byKm && !byDate) return std::nullopt;

    QDate kmDay;  // the day the kilometres are estimated reached
    if (byKm) {
        item.dueKm = item.fromKm + due.intervalKm;
        item.kmLeft = *item.dueKm - currentKm;
        if (pace) kmDay = estimatedDay(*pace, *item.dueKm);
    }
    if (byDate) {
        item.dueDate = item.fromDay.addMonths(due.months);
        item.daysToDueDate = today.daysTo(item.dueDate);
    }
    const bool kmPast = byKm && *item.kmLeft < 0;
    const bool datePast = byDate && item.dueDate < today;
    item.past = kmPast || datePast;

    bool byTheDate;
    if (!byKm || !byDate)
        byTheDate = byDate;
    else if (kmPast != datePast)
        byTheDate = datePast;
    else if (kmDay.isValid())
        byTheDate = item.dueDate < kmDay;
    else
        byTheDate = true;
    item.drive = byTheDate ? DueItem::Drive::Date : DueItem::Drive::Km;
    item.date = byTheDate ? item.dueDate : kmDay;
    if (item.date.isValid()) item.daysLeft = today.daysTo(item.date);
    return item;
}

namespace {

// The urgency order of DueList::items, as a key: past first; then those
// with a date (by days left), those without (by kilometres left); then bus,
// inspection first, type; then the item's place, so that equal items keep
// their order.
struct Urgency {
    int group = 0;  // not past (0 or 2), plus the rank: date, kilometres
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
    const int rank = i.daysLeft ? 0 : 1;
    const double measure = i.daysLeft ? double(*i.daysLeft) : i.kmLeft.value_or(0);
    return {(i.past ? 0 : 2) + rank,
            measure,
            i.bus,
            i.kind != DueItem::Kind::Inspection,
            i.type,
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
    return dueItems(*cursorRows(data), today);
}

DueList dueItems(RowStore& store, const Conversions& conv, const QDate& today) {
    return dueItems(*storeRows(store, conv), today);
}

DueList dueItems(FleetRows& rows, const QDate& today) {
    DueList list;
    list.today = today;
    std::vector<FleetBus> buses = fleetBuses(rows);
    const auto paces = recentPace(rows, busIdentifiers(buses));
    const auto inspections = latestInspections(rows);
    const NextOperation next(rows);

    // Each bus with its kilometres, its inspection and its operation types;
    // the buses some type was never done on need their start.
    std::vector<std::vector<NextOperation::Due>> dues(buses.size());
    std::vector<qint64> unstarted;
    list.buses.reserve(buses.size());
    for (FleetBus& fb : buses) {
        const size_t index = list.buses.size();
        DueBus& b = list.buses.emplace_back(DueBus{std::move(fb), 0, std::nullopt, std::nullopt});
        std::optional<double> latest;
        if (b.bus.id) {
            if (auto p = paces.find(*b.bus.id); p != paces.end()) {
                b.pace = p->second;
                latest = p->second.km;
            }
            if (auto i = inspections.find(*b.bus.id); i != inspections.end())
                b.inspection = i->second;
        }
        b.currentKm = b.bus.id ? next.currentKm(*b.bus.id, latest) : 0;
        dues[index] = next.duesFor(b.bus.id, b.bus.model);
        if (b.bus.id && std::any_of(dues[index].begin(), dues[index].end(),
                                    [](const NextOperation::Due& d) { return !d.lastDoneKm; }))
            unstarted.push_back(*b.bus.id);
    }
    const auto starts = firstReadings(rows, unstarted);

    for (size_t index = 0; index < list.buses.size(); ++index) {
        const DueBus& b = list.buses[index];
        if (b.inspection && b.inspection->limit.isValid()) {
            DueItem& item = list.items.emplace_back();
            item.kind = DueItem::Kind::Inspection;
            item.drive = DueItem::Drive::Date;
            item.bus = index;
            item.what = kInspectionLabel;
            item.fromDay = b.inspection->date;
            item.dueDate = item.date = b.inspection->limit;
            item.daysLeft = item.daysToDueDate = today.daysTo(item.date);
            item.past = item.date < today;
        }
        BusStart start{b.bus.inService, 0};
        if (b.bus.id)
            if (auto s = starts.find(*b.bus.id); s != starts.end()) start = s->second;
        for (const NextOperation::Due& due : dues[index])
            if (auto item = operationDue(due, start, b.currentKm, b.pace, today)) {
                item->bus = index;
                list.items.push_back(std::move(*item));
            }
    }
    sortByUrgency(list.items);
    return list;
}

bool withinHorizon(const DueItem& i, const DueHorizon& horizon) {
    return i.past || (i.kmLeft && *i.kmLeft <= horizon.km) ||
           (i.daysLeft && *i.daysLeft <= horizon.days) ||
           (i.daysToDueDate && *i.daysToDueDate <= horizon.days);
}

DueState dueState(const DueItem& item, const DueHorizon& horizon) {
    if (item.past) return DueState::Past;
    return withinHorizon(item, horizon) ? DueState::Soon : DueState::None;
}

std::vector<const DueItem*> withinHorizon(const DueList& list, const DueHorizon& horizon) {
    std::vector<const DueItem*> out;
    for (const DueItem& i : list.items)
        if (withinHorizon(i, horizon)) out.push_back(&i);
    return out;
}

// ---- Texts -----------------------------------------------------------------

QStringList dueColumnTitles() {
    return {QStringLiteral("Plaque"),        QStringLiteral("N° d'identification"),
            QStringLiteral("Modèle"),        QStringLiteral("Échéance"),
            QStringLiteral("Km actuels"),    QStringLiteral("Prévue à (km)"),
            QStringLiteral("Date prévue"),   QStringLiteral("Reste (km)"),
            QStringLiteral("Reste (jours)"), QStringLiteral("Selon"),
            QStringLiteral("Dernière fois")};
}

QStringList dueCells(const DueList& list, const DueItem& item, const Conversions& conv,
                     bool grouped) {
    auto number = [&](double v) { return grouped ? conv.formatGrouped(v) : conv.formatNumber(v); };
    const DueBus& b = list.buses.at(item.bus);
    // The list made in one piece: a cell at a time costs as much again.
    return {b.bus.plate,
            b.bus.number,
            b.bus.modelName.value_or(QString()),
            item.what,
            number(b.currentKm),
            item.dueKm ? number(*item.dueKm) : QString(),
            conv.formatDate(item.date),
            item.kmLeft ? number(*item.kmLeft) : QString(),
            item.daysLeft ? conv.formatNumber(double(*item.daysLeft)) : QString(),
            item.drive == DueItem::Drive::Km ? QStringLiteral("km") : QStringLiteral("date"),
            item.neverDone ? kNeverDone : conv.formatDate(item.fromDay)};
}

QString dueReason(const DueItem& item, const Conversions& conv) {
    QString why;
    if (item.drive == DueItem::Drive::Km && item.kmLeft) {
        if (*item.kmLeft < 0) {
            why = QStringLiteral("Dépassée de %1 km").arg(conv.formatGrouped(-*item.kmLeft));
        } else {
            why = QStringLiteral("Dans %1 km").arg(conv.formatGrouped(*item.kmLeft));
            if (item.date.isValid())
                why += QStringLiteral(" (vers le %1)").arg(conv.formatDate(item.date));
        }
    } else if (item.daysToDueDate) {
        const qint64 days = *item.daysToDueDate;
        auto count = [](qint64 n) {
            return QStringLiteral("%1 jour%2").arg(n).arg(n > 1 ? QStringLiteral("s") : QString());
        };
        const QString day = conv.formatDate(item.dueDate);
        if (days < 0)
            why = QStringLiteral("Dépassée depuis le %1 (%2)").arg(day, count(-days));
        else if (days == 0)
            why = QStringLiteral("Le %1, aujourd'hui").arg(day);
        else
            why = QStringLiteral("Le %1, dans %2").arg(day, count(days));
    }
    if (item.neverDone) why += QStringLiteral(" — ") + kNeverDone;
    return why;
}

}  // namespace corvanel
