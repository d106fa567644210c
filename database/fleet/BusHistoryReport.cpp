/*
 * Builds a bus's history from the tables in Tdata: kilometres per month spread from its readings,
 * a time line of visits with their operations, inspections and analyses, and its order lines with
 * totals per year. busStory ties these together after reading the bus's own record and the names
 * of its model and owner. It puts the kilometre table on index IKM_PK first, because
 * monthlyKilometres walks the readings in that index's order and throws when the walk reports
 * otherwise. Apart from that walk, each table is scanned in full and matched on ids, with hash
 * maps joining operations to visits and headers to order lines.
 */
#include "database/fleet/BusHistoryReport.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "database/Udata.h"
#include "database/cursor/RowReading.h"
#include "database/fleet/ReadingCheck.h"

namespace corvanel {

namespace {

std::optional<double> perDay(double kilometres, int days) {
    // Zero or negative days give no average rather than a division by zero.
    if (days <= 0) return std::nullopt;
    return kilometres / days;
}

// Newest first, undated last.
bool newerDate(const QDate& a, const QDate& b) {
    // A valid date sorts before an invalid one; two valid dates sort newest first.
    if (a.isValid() != b.isValid()) return a.isValid();
    return a > b;
}

}  // namespace

// ---- Kilometres per month ------------------------------------------------------

std::optional<double> MonthKilometres::dailyAverage() const {
    return perDay(kilometres, daysCovered);
}

std::optional<double> MonthlyKilometres::dailyAverage() const {
    return perDay(kilometres, daysCovered);
}

MonthlyKilometres monthlyKilometres(const TTable& km, qint64 bus, const QDate& today, int months) {
    MonthlyKilometres out;
    // At least one month is reported.
    months = std::max(months, 1);
    // With months = 3, first is day 1 of the month two months before today's month.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-(months - 1));
    for (int m = 0; m < months; ++m) out.months.push_back({first.addMonths(m), 0, 0});
    // Readings as far back as kHistoryLeadDays before the first month may serve as the starting
    // point of the first interval.
    const QDate leadStart = first.addDays(-kHistoryLeadDays);

    // The bus's readings with kilometres, newest day first, down to the
    // first one before the first month (or the lead days' start).
    const TField& dayField = km.fieldByName(cat::km::KM_DATE);
    const TField& kmField = km.fieldByName(cat::km::KM_KM);
    struct Reading {
        QDate day;
        uint32_t recno;
        double km;
    };
    std::vector<Reading> readings;
    // The callback returns true to go on and false to stop. The walk's own false result is
    // reported as readings out of the order of IKM_PK.
    const bool throughTag =
        km.forEachWithKeyRest(cat::km::KM_BUS_ID, double(bus), [&](const StoredFields& r) {
            const QDate day = r.date(dayField);
            // Undated readings and readings after today are skipped, as are readings without
            // kilometres.
            if (!day.isValid() || day > today) return true;
            if (day < leadStart) return false;
            const auto k = r.number(kmField);
            if (!k) return true;
            readings.push_back({day, r.recno(), *k});
            // The first reading before the first month is kept as the start of the interval that
            // crosses into it, then the walk stops.
            return day >= first;  // a reading before the first month is the last needed
        });
    if (!throughTag)
        throw DataError(km.name() +
                        QStringLiteral(": les relevés ne sont pas dans l'ordre de l'index %1 "
                                       "(jour, puis bus)")
                            .arg(cat::km::IKM_PK.text<QString>()));
    if (readings.empty()) return out;

    // Oldest first; of two readings of a day, the one stored last.
    std::sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
        // The record number breaks ties within a day, so the reading stored last wins in the pass
        // below.
        return std::tie(a.day, a.recno) < std::tie(b.day, b.recno);
    });
    std::vector<Reading> daily;
    for (const Reading& r : readings) {
        // After sorting, one reading per day remains, so consecutive days in daily always differ
        // and the day count below is positive.
        if (!daily.empty() && daily.back().day == r.day)
            daily.back() = r;
        else
            daily.push_back(r);
    }
    out.latestKilometres = daily.back().km;
    out.latestDay = daily.back().day;

    auto monthOf = [&](const QDate& d) {
        // Month offset from first: first in November and d in February of the next year give 12 +
        // 2 - 11 = 3.
        return (d.year() - first.year()) * 12 + d.month() - first.month();
    };
    for (size_t i = 1; i < daily.size(); ++i) {
        const Reading& a = daily[i - 1];
        const Reading& b = daily[i];
        // An interval whose later reading judgeReading doubts against the earlier one adds neither
        // kilometres nor days.
        if (judgeReading(b.km, b.day, PreviousReading{a.day, a.km}) != ReadingDoubt::None) continue;
        const int days = int(a.day.daysTo(b.day));
        // Readings of 50000 on day 10 and 50800 on day 14 give 800 / 4 = 200 km to each of days 11
        // to 14.
        const double share = (b.km - a.km) / days;
        // Days before first are not counted. Since d is at least first and at most b.day, which is
        // at most today, monthOf stays within out.months.
        for (QDate d = std::max(a.day.addDays(1), first); d <= b.day; d = d.addDays(1)) {
            MonthKilometres& m = out.months[size_t(monthOf(d))];
            m.kilometres += share;
            ++m.daysCovered;
        }
    }
    for (const MonthKilometres& m : out.months) {
        out.kilometres += m.kilometres;
        out.daysCovered += m.daysCovered;
    }
    return out;
}

// ---- Time line -------------------------------------------------------------------

std::vector<TimelineEntry> busTimeline(Tdata& data, qint64 bus) {
    // The time line reads five tables; requireOpen is called on all of them before any is scanned.
    requireOpen(
        {&data.Tentretien, &data.Toperation, &data.Ttypeop, &data.Tcontrole, &data.Tanalyse});
    std::vector<TimelineEntry> out;
    using Kind = TimelineEntry::Kind;

    // Visits, and where each stands in `out`.
    std::unordered_map<qint64, size_t> visitAt;
    {
        const TTable& t = data.Tentretien;
        const TField& id = t.fieldByName(cat::entretien::ENT_ID);
        const TField& busField = t.fieldByName(cat::entretien::ENT_BUS_ID);
        const TField& day = t.fieldByName(cat::entretien::ENT_DATE);
        const TField& kmField = t.fieldByName(cat::entretien::ENT_KMREEL);
        const TField& comment = t.fieldByName(cat::entretien::ENT_COM);
        t.forEachStoredRecord([&](const StoredFields& r) {
            // A record whose bus reference is absent never equals bus, so it is skipped.
            if (r.reference(busField) != bus) return;
            TimelineEntry e;
            e.kind = Kind::Visit;
            e.id = r.reference(id).value_or(0);
            e.date = r.date(day);
            e.kilometres = r.number(kmField);
            e.comment = r.text(comment);
            // Only nonzero ids are joined to operations; with duplicate ids, the first visit keeps
            // them.
            if (e.id != 0) visitAt.try_emplace(e.id, out.size());
            out.push_back(std::move(e));
        });
    }
    if (!visitAt.empty()) {
        std::unordered_map<qint64, QString> labels;
        {
            const TTable& t = data.Ttypeop;
            const TField& id = t.fieldByName(cat::typeop::TYOP_ID);
            const TField& lib = t.fieldByName(cat::typeop::TYOP_LIB);
            t.forEachStoredRecord([&](const StoredFields& r) {
                // The first label met for a type id is kept.
                if (const auto i = r.reference(id)) labels.try_emplace(*i, r.text(lib));
            });
        }
        const TTable& t = data.Toperation;
        const TField& visit = t.fieldByName(cat::operation::OP_ENT_ID);
        const TField& type = t.fieldByName(cat::operation::OP_TYOP_ID);
        const TField& comment = t.fieldByName(cat::operation::OP_COM);
        t.forEachStoredRecord([&](const StoredFields& r) {
            const auto v = r.reference(visit);
            if (!v) return;
            const auto at = visitAt.find(*v);
            // Operations of other buses' visits are skipped here; an unknown or missing type
            // leaves an empty label.
            if (at == visitAt.end()) return;
            QString label;
            if (const auto ty = r.reference(type))
                if (const auto l = labels.find(*ty); l != labels.end()) label = l->second;
            out[at->second].operations.push_back({label, r.text(comment)});
        });
    }
    {
        const TTable& t = data.Tcontrole;
        const TField& id = t.fieldByName(cat::controle::CONT_ID);
        const TField& busField = t.fieldByName(cat::controle::CONT_BUSID);
        const TField& actual = t.fieldByName(cat::controle::CONT_DTRE);
        const TField& limit = t.fieldByName(cat::controle::CONT_DTLI);
        const TField& result = t.fieldByName(cat::controle::CONT_RESU);
        t.forEachStoredRecord([&](const StoredFields& r) {
            if (r.reference(busField) != bus) return;
            TimelineEntry e;
            e.kind = Kind::Inspection;
            e.id = r.reference(id).value_or(0);
            e.date = r.date(actual);
            e.limit = r.date(limit);
            e.result = r.text(result);
            out.push_back(std::move(e));
        });
    }
    {
        const TTable& t = data.Tanalyse;
        const TField& id = t.fieldByName(cat::analyse::ANA_ID);
        const TField& busField = t.fieldByName(cat::analyse::ANA_BUS_ID);
        const TField& sent = t.fieldByName(cat::analyse::ANA_DATEEN);
        const TField& back = t.fieldByName(cat::analyse::ANA_DATERE);
        const TField& result = t.fieldByName(cat::analyse::ANA_RESULT);
        t.forEachStoredRecord([&](const StoredFields& r) {
            if (r.reference(busField) != bus) return;
            TimelineEntry e;
            e.kind = Kind::Analysis;
            e.id = r.reference(id).value_or(0);
            e.date = r.date(sent);
            e.resultDate = r.date(back);
            e.result = r.text(result);
            out.push_back(std::move(e));
        });
    }
    // Newest first with undated entries last, then by kind order, then the higher id first;
    // stable_sort keeps storage order for full ties. visitAt positions are no longer used once
    // sorting moves entries.
    std::stable_sort(out.begin(), out.end(), [](const TimelineEntry& a, const TimelineEntry& b) {
        if (a.date != b.date) return newerDate(a.date, b.date);
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.id > b.id;
    });
    return out;
}

// ---- Order lines -----------------------------------------------------------------

BusOrders busOrders(Tdata& data, qint64 bus) {
    requireOpen(
        {&data.Tdetailcommande, &data.Theader, &data.Tarticle, &data.Tfournisseur, &data.Tbus});
    BusOrders out;
    // Built once, then used for every line of the bus.
    const OrderLineLookups lookups(data);
    {
        const TTable& t = data.Tdetailcommande;
        const TField& id = t.fieldByName(cat::detailcommande::DET_ID);
        const TField& busField = t.fieldByName(cat::detailcommande::DET_BUS_ID);
        const TField& order = t.fieldByName(cat::detailcommande::DET_HEA_ID);
        const TField& article = t.fieldByName(cat::detailcommande::DET_ART_ID);
        const TField& quantity = t.fieldByName(cat::detailcommande::DET_QTT);
        const TField& delivered = t.fieldByName(cat::detailcommande::DET_LIV);
        t.forEachStoredRecord([&](const StoredFields& r) {
            if (r.reference(busField) != bus) return;
            BusOrderLine l;
            l.lineId = r.reference(id).value_or(0);
            l.orderId = r.reference(order).value_or(0);
            l.line = lookups.line(r.number(quantity).value_or(0), r.reference(article).value_or(0),
                                  bus, r.isTrue(delivered));
            out.lines.push_back(std::move(l));
        });
    }
    // With no lines, the header table is not scanned.
    if (out.lines.empty()) return out;

    // The orders of these lines: number and date.
    struct Order {
        bool found = false;
        QString number;
        double sortNumber = 0;
        QDate date;
    };
    std::unordered_map<qint64, Order> orders;
    for (const BusOrderLine& l : out.lines)
        if (l.orderId != 0) orders.try_emplace(l.orderId);
    {
        const TTable& t = data.Theader;
        const TField& id = t.fieldByName(cat::header::HEA_ID);
        const TField& number = t.fieldByName(cat::header::HEA_NUM);
        const TField& date = t.fieldByName(cat::header::HEA_DATE);
        t.forEachStoredRecord([&](const StoredFields& r) {
            const auto i = r.reference(id);
            if (!i) return;
            auto o = orders.find(*i);
            // Only the first header with an id fills the order.
            if (o == orders.end() || o->second.found) return;
            o->second.found = true;
            o->second.number = r.text(number);
            // The order number read as a number for sorting; 0 when it gives none.
            o->second.sortNumber = r.number(number).value_or(0);
            o->second.date = r.date(date);
        });
    }
    std::vector<std::pair<double, BusOrderLine>> sorted;
    for (BusOrderLine& l : out.lines) {
        double sortNumber = 0;
        if (const auto o = orders.find(l.orderId); o != orders.end()) {
            l.orderNumber = o->second.number;
            l.orderDate = o->second.date;
            sortNumber = o->second.sortNumber;
        }
        sorted.emplace_back(sortNumber, std::move(l));
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        const BusOrderLine &x = a.second, &y = b.second;
        // Newest order date first with undated lines last, then the higher order number, then the
        // higher line id.
        if (x.orderDate != y.orderDate) return newerDate(x.orderDate, y.orderDate);
        if (a.first != b.first) return a.first > b.first;
        return x.lineId > y.lineId;
    });
    out.lines.clear();
    std::map<int, YearTotal> years;
    for (auto& [n, l] : sorted) {
        // Undated lines are totalled under year 0.
        const int year = l.orderDate.isValid() ? l.orderDate.year() : 0;
        YearTotal& y = years[year];
        y.year = year;
        ++y.lines;
        // A line without an amount counts as a line but adds nothing to the totals.
        if (l.line.amount) {
            y.amount += *l.line.amount;
            out.total += *l.line.amount;
        }
        out.lines.push_back(std::move(l));
    }
    // Dated years newest first, then the undated total last.
    for (auto it = years.rbegin(); it != years.rend(); ++it)
        if (it->first != 0) out.years.push_back(it->second);
    if (const auto undated = years.find(0); undated != years.end())
        out.years.push_back(undated->second);
    return out;
}

// ---- The whole history -------------------------------------------------------------

BusStory busStory(Tdata& data, qint64 bus, const QDate& today) {
    requireOpen({&data.Tbus, &data.Ttypebus, &data.Tproprietaire, &data.Tkm});
    BusStory h;
    h.busId = bus;
    h.today = today;
    {
        const TTable& t = data.Tbus;
        const TField& id = t.fieldByName(cat::bus::BUS_ID);
        bool found = false;
        qint64 model = 0, owner = 0;
        t.forEachStoredRecord([&](const StoredFields& r) {
            // The first record with the id wins; later duplicates are ignored.
            if (found || r.reference(id) != bus) return;
            found = true;
            h.plate = r.text(t.fieldByName(cat::bus::BUS_NUMPL));
            h.number = r.text(t.fieldByName(cat::bus::BUS_NUMID));
            h.commissioned = r.date(t.fieldByName(cat::bus::BUS_DTMES));
            model = r.reference(t.fieldByName(cat::bus::BUS_TYBUID)).value_or(0);
            owner = r.reference(t.fieldByName(cat::bus::BUS_PRO_ID)).value_or(0);
        });
        // A missing bus is an error, while a missing model or owner only leaves an empty name.
        if (!found)
            throw DataError(t.name() + QStringLiteral(": aucun bus n'a l'identifiant %1").arg(bus));
        auto nameOf = [](const TTable& table, const cat::Field& idField,
                         const cat::Field& textField, qint64 wanted) {
            QString text;
            // Reference 0 means none, so no scan is made.
            if (wanted == 0) return text;
            const TField& i = table.fieldByName(idField);
            const TField& f = table.fieldByName(textField);
            bool done = false;
            table.forEachStoredRecord([&](const StoredFields& r) {
                if (done || r.reference(i) != wanted) return;
                done = true;
                text = r.text(f);
            });
            return text;
        };
        h.model = nameOf(data.Ttypebus, cat::typebus::TYBU_ID, cat::typebus::TYBU_MOD, model);
        h.owner = nameOf(data.Tproprietaire, cat::proprietaire::PRO_ID, cat::proprietaire::PRO_NOM,
                         owner);
    }
    // monthlyKilometres needs this index order; the index is switched only when another one is
    // set.
    if (!cat::km::IKM_PK.is(data.Tkm.indexName())) data.Tkm.setIndexName(cat::km::IKM_PK);
    // The default number of months applies.
    h.kilometres = monthlyKilometres(data.Tkm, bus, today);
    h.timeline = busTimeline(data, bus);
    h.orders = busOrders(data, bus);
    return h;
}

}  // namespace corvanel
