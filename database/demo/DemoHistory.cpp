// The demo fleet's history, day after day from the first day of the period
// to today: odometer readings, maintenance visits and their operations,
// technical inspections, analyses, purchase orders and their lines.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>

#include "database/dbase/Dates.h"
#include "database/demo/DemoGenerator.h"
#include "database/demo/DemoWords.h"

namespace corvanel::demo {

namespace {

using dbase::Date;
using dbase::FieldValue;

// "153 420": kilometres as a French reader writes them.
std::string thousands(int64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes before each digit that leaves a multiple of three digits to copy: for
        // 153420, i = 3 leaves 3, giving 153 420.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// The day one year after d (28 February after a 29 February).
Date oneYearLater(Date d) {
    Date r{d.year + 1, d.month, d.day};
    // Only 29 February can be invalid in the following year, so the day falls back to 28.
    if (!r.valid()) r.day = 28;
    return r;
}

// 0 = Sunday ... 6 = Saturday.
int weekday(int64_t jdn) {
    // A Julian day number taken modulo 7 is 0 on a Monday, so adding one makes Sunday 0.
    return static_cast<int>((jdn + 1) % 7);
}

// Events of a bus on a day, identified in the order of their dates.
struct Event {
    int64_t jdn;
    size_t bus;
    int kind;
    // Orders by day, then by bus, and ignores kind, so that sorting gives identifiers that rise
    // with the date, with ties broken by bus number.
    bool operator<(const Event& o) const { return std::tie(jdn, bus) < std::tie(o.jdn, o.bus); }
};

}  // namespace

// One reading per bus and day, day after day; the maintenance visits come
// out of the same walk, so that their kilometres are the odometer's.
void Generator::readingsAndVisits() {
    // Readings and visits draw from separate streams, so the random draws that visits take do not
    // shift the kilometres.
    Rng rng(opt_.seed, kSReadings);
    Rng vrng(opt_.seed, kSVisits);
    auto km = writer(cat::km::table);
    auto visits = writer(cat::entretien::table);
    auto ops = writer(cat::operation::table);
    const auto& fields = km.dbf().fields();
    const dbase::FieldDesc& fKm = fields[size_t(km.field(cat::km::KM_KM))];
    const dbase::FieldDesc& fDate = fields[size_t(km.field(cat::km::KM_DATE))];
    const size_t len = km.dbf().recordLength();
    // One template record per bus, its identifier already in place.
    std::vector<uint8_t> templates(len * bus_.size());
    // The bus identifier is encoded once per bus into a copy of the blank record. Each day's row
    // then only needs the date and the kilometres written over that copy.
    std::vector<uint8_t> rec = km.blank();
    const int busField = km.field(cat::km::KM_BUS_ID);
    for (size_t b = 0; b < bus_.size(); ++b) {
        km.dbf().encode(rec, busField, FieldValue(double(b + 1)));
        std::memcpy(templates.data() + b * len, rec.data(), len);
    }

    for (int64_t jdn = startJdn_; jdn <= todayJdn_; ++jdn) {
        // The date is formatted once per day and copied as its 8 bytes into every bus's row.
        const std::string date = Date::fromJulianDay(jdn).toDbf();
        const int dow = weekday(jdn);
        for (size_t b = 0; b < bus_.size(); ++b) {
            Bus& bus = bus_[b];
            // Sunday and Saturday have fixed ranges. Weekdays vary around the bus's daily base: a
            // base of 200 gives 160 to 250 km.
            if (dow == 0)
                bus.km += rng.range(15, 90);
            else if (dow == 6)
                bus.km += rng.range(60, 180);
            else
                bus.km += rng.range(bus.dailyBase * 4 / 5, bus.dailyBase * 5 / 4);
            // One draw decides the row: below 0.002 there is no row, from 0.002 to 0.006 a row
            // with an empty kilometre field, and otherwise a full row. The odometer advances in
            // every case.
            const double u = rng.real();
            if (u >= 0.002) {  // a few days have no row at all
                uint8_t* r = km.slot();
                std::memcpy(r, templates.data() + b * len, len);
                std::memcpy(r + fDate.offset, date.data(), 8);
                if (u >= 0.006)  // and a few have a row without kilometres
                    putWhole(r, fKm, bus.km);
            }
            // There are no visits on Sunday. A bus that has reached its next planned kilometres
            // gets a planned visit; otherwise it has a 0.15% chance of a breakdown visit.
            if (dow == 0) continue;
            if (bus.km >= bus.nextVisitKm)
                visit(visits, ops, vrng, jdn, b, true);
            else if (vrng.chance(0.0015))
                visit(visits, ops, vrng, jdn, b, false);
        }
    }
    rows_[cat::km::table.cursor] = km.finish();
    rows_[cat::entretien::table.cursor] = visits.finish();
    rows_[cat::operation::table.cursor] = ops.finish();
}

// A planned visit does the 1-4 operations most due by their interval; a
// breakdown brings the bus in for one or two checks.
void Generator::visit(TableWriter& visits, TableWriter& ops, Rng& rng, int64_t jdn, size_t b,
                      bool planned) {
    Bus& bus = bus_[b];
    const auto& applicable = modelOps_[size_t(bus.model)];
    std::vector<int> chosen;
    if (planned) {
        std::vector<std::pair<double, int>> due;
        for (int op : applicable) {
            // Kilometres since the operation was last done, divided by its interval: 13500 km
            // since and a 15000 km interval give 0.9.
            double ratio =
                double(bus.km - bus.lastDone[size_t(op)]) / demo::kOperationTypes[op].kilometres;
            due.emplace_back(ratio, op);
        }
        // Most overdue first. The stable sort keeps the model's list order among equal ratios, so
        // the output stays deterministic.
        std::stable_sort(due.begin(), due.end(),
                         [](const auto& a, const auto& c) { return a.first > c.first; });
        const size_t limit = size_t(rng.range(1, 4));
        for (const auto& [ratio, op] : due)
            if (chosen.size() < limit && (ratio >= 0.9 || chosen.empty())) chosen.push_back(op);
        // The next planned visit comes 12000 to 17000 km later, whatever operations were done.
        bus.nextVisitKm = bus.km + rng.range(12000, 17000);
    } else {
        std::vector<int> checks;
        // Breakdown visits choose only among the model's operations whose label starts with
        // "Contrôle".
        for (int op : applicable)
            if (std::string_view(demo::kOperationTypes[op].label).rfind("Contrôle", 0) == 0)
                checks.push_back(op);
        const size_t n = size_t(rng.range(1, 2));
        // Draws repeat until n distinct checks are chosen or every check has been taken; a
        // duplicate draw is simply drawn again.
        while (chosen.size() < n && chosen.size() < checks.size()) {
            int op = checks[size_t(rng.index(int(checks.size())))];
            if (std::find(chosen.begin(), chosen.end(), op) == chosen.end()) chosen.push_back(op);
        }
        // A model with no check falls back to its first operation; front() requires the model to
        // have at least one operation.
        if (chosen.empty()) chosen.push_back(applicable.front());
    }

    // Visit identifiers run 1..n over all buses in write order, and the operation rows refer to
    // them.
    const int64_t id = ++visitCount_;
    std::string text;
    // About 7% of visits keep an empty comment.
    if (!rng.chance(0.07)) {
        text = planned ? "Entretien périodique à " + thousands(bus.km) + " km."
                       : std::string(rng.pick(demo::kBreakdowns));
        for (int op : chosen)
            text += std::string("\r\n- ") + demo::kOperationTypes[op].label + " : " +
                    (rng.chance(0.7) ? "fait." : "pièce remplacée.");
        if (rng.chance(0.5)) text += std::string("\r\n") + rng.pick(demo::kVisitRemarks);
        // About 4% of commented visits also get a workshop report of 12 to 40 numbered lines.
        if (rng.chance(0.04)) {
            text += "\r\n\r\nRapport détaillé de l'atelier :";
            const int lines = int(rng.range(12, 40));
            for (int k = 0; k < lines; ++k)
                text += std::string("\r\n") + std::to_string(k + 1) + ". " +
                        rng.pick(demo::kVisitRemarks);
        }
    }
    visits.set(cat::entretien::ENT_ID, id);
    visits.setMemo(cat::entretien::ENT_COM, text);
    visits.set(cat::entretien::ENT_KMREEL, bus.km);
    visits.set(cat::entretien::ENT_DATE, FieldValue(Date::fromJulianDay(jdn)));
    visits.set(cat::entretien::ENT_BUS_ID, int64_t(b + 1));
    visits.add();

    for (int op : chosen) {
        // The odometer becomes the operation's last-done point, which resets its due ratio for
        // later planned visits.
        bus.lastDone[size_t(op)] = bus.km;
        ops.set(cat::operation::OP_ENT_ID, id);
        ops.set(cat::operation::OP_TYOP_ID, op + 1);
        ops.set(cat::operation::OP_COM, rng.pick(demo::kOperationComments));
        ops.add();
    }
}

// One technical inspection per bus and year, valid for a year.
void Generator::inspections() {
    Rng rng(opt_.seed, kSInspections);
    std::vector<Event> events;
    for (size_t b = 0; b < bus_.size(); ++b) {
        // Each bus keeps one day of the year, moved by up to 10 days each year and clamped into
        // the year's 365 days.
        const int64_t offset = rng.range(0, kDaysPerYear - 1);
        for (int y = 0; y < opt_.years; ++y) {
            int64_t day = std::clamp<int64_t>(offset + rng.range(-10, 10), 0, kDaysPerYear - 1);
            // About 85% of inspections are favourable, 10% have remarks and 5% are refused.
            double u = rng.real();
            events.push_back({startJdn_ + int64_t(y) * kDaysPerYear + day, b,
                              u < 0.85   ? 0
                              : u < 0.95 ? 1
                                         : 2});
        }
    }
    // Events are generated bus by bus; sorting them makes the inspection identifiers follow the
    // dates.
    std::sort(events.begin(), events.end());
    static constexpr const char* kResults[] = {"Favorable", "Remarques", "Refusé"};
    auto w = writer(cat::controle::table);
    int64_t id = 0;
    for (const auto& e : events) {
        Date d = Date::fromJulianDay(e.jdn);
        w.set(cat::controle::CONT_ID, ++id);
        w.set(cat::controle::CONT_DTRE, FieldValue(d));
        // The inspection stays valid until the same day one year later.
        w.set(cat::controle::CONT_DTLI, FieldValue(oneYearLater(d)));
        w.set(cat::controle::CONT_RESU, kResults[e.kind]);
        w.set(cat::controle::CONT_BUSID, int64_t(e.bus + 1));
        w.add();
    }
    rows_[cat::controle::table.cursor] = w.finish();
}

// Oil analyses sent to a laboratory, about one per bus and year; the
// most recent ones await their result.
void Generator::analyses() {
    Rng rng(opt_.seed, kSAnalyses);
    std::vector<Event> events;
    for (size_t b = 0; b < bus_.size(); ++b)
        for (int y = 0; y < opt_.years; ++y)
            for (int64_t n = rng.range(0, 2); n > 0; --n)
                events.push_back(
                    {startJdn_ + int64_t(y) * kDaysPerYear + rng.range(0, kDaysPerYear - 1), b, 0});
    std::sort(events.begin(), events.end());
    auto w = writer(cat::analyse::table);
    int64_t id = 0;
    for (const auto& e : events) {
        // The result comes back 4 to 15 days after sending. A return later than today leaves the
        // return date and the result empty.
        const int64_t back = e.jdn + rng.range(4, 15);
        w.set(cat::analyse::ANA_ID, ++id);
        w.set(cat::analyse::ANA_DATEEN, FieldValue(Date::fromJulianDay(e.jdn)));
        if (back <= todayJdn_) {
            w.set(cat::analyse::ANA_DATERE, FieldValue(Date::fromJulianDay(back)));
            w.set(cat::analyse::ANA_RESULT, rng.pick(demo::kAnalysisResults));
        }
        w.set(cat::analyse::ANA_BUS_ID, int64_t(e.bus + 1));
        w.add();
    }
    rows_[cat::analyse::table.cursor] = w.finish();
}

// Purchase orders spread over the period, numbered per year (year times a
// million plus their rank in the year), with one to
// five lines each; the recent ones are not all delivered yet.
void Generator::orders() {
    Rng rng(opt_.seed, kSOrders);
    // There are at least 4 orders per year even with no bus: 25 buses over 2 years give 50 orders.
    const int64_t n = int64_t(std::max(4, opt_.buses)) * opt_.years;
    std::vector<int64_t> days;
    days.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        int64_t d = rng.range(startJdn_, todayJdn_);
        // A Sunday moves to the Monday after it, or to the Friday before it when that Monday would
        // be after today.
        if (weekday(d) == 0) d += d + 1 <= todayJdn_ ? 1 : -2;
        days.push_back(d);
    }
    // Sorting keeps each year's orders together, which the per-year numbering below needs.
    std::sort(days.begin(), days.end());
    auto headers = writer(cat::header::table);
    auto lines = writer(cat::detailcommande::table);
    int64_t lineId = 0;
    int year = 0, seq = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        Date d = Date::fromJulianDay(days[i]);
        // The rank restarts at 1 when the year changes: the third order of a year is numbered year
        // × 1000000 + 3.
        seq = d.year == year ? seq + 1 : 1;
        year = d.year;
        // Orders older than 21 days are delivered 97% of the time, and more recent ones 30% of the
        // time.
        const bool delivered = days[i] < todayJdn_ - 21 ? rng.chance(0.97) : rng.chance(0.3);
        std::string remarks;
        if (rng.chance(0.6)) {
            remarks = rng.pick(demo::kOrderRemarks);
            if (rng.chance(0.3)) remarks += std::string("\r\n") + rng.pick(demo::kOrderRemarks);
        }
        const int64_t delivery = rng.range(1, owners_);
        headers.set(cat::header::HEA_ID, int64_t(i + 1));
        headers.set(cat::header::HEA_NUM, int64_t(year) * 1000000 + seq);
        headers.set(cat::header::HEA_DATE, FieldValue(d));
        headers.setMemo(cat::header::HEA_REM, remarks);
        headers.set(cat::header::HEA_COM, rng.chance(0.8) ? rng.pick(demo::kOrderComments) : "");
        headers.set(cat::header::HEA_LIV, FieldValue(delivered));
        headers.set(cat::header::HEA_PROIDL, delivery);
        // The HEA_PROIDF owner repeats the HEA_PROIDL owner in 80% of orders; otherwise another
        // owner is drawn from 1..owners_.
        headers.set(cat::header::HEA_PROIDF, rng.chance(0.8) ? delivery : rng.range(1, owners_));
        headers.add();

        for (int64_t k = rng.range(1, 5); k > 0; --k) {
            const int64_t article = rng.range(1, articles_);
            // Articles cycle through the kinds by identifier. Fractional kinds get quantities from
            // 5.0 to 60.0 in steps of a half; the others get 1 to 8.
            const auto& kind = demo::kArticleKinds[(article - 1) % count(demo::kArticleKinds)];
            lines.set(cat::detailcommande::DET_ID, ++lineId);
            lines.set(cat::detailcommande::DET_QTT, kind.fractional
                                                        ? FieldValue(rng.range(10, 120) / 2.0)
                                                        : FieldValue(double(rng.range(1, 8))));
            // A line is delivered when its order is, and otherwise 40% of the time.
            lines.set(cat::detailcommande::DET_LIV, FieldValue(delivered || rng.chance(0.4)));
            // With no bus, the line's bus field stays unset; otherwise 80% of lines name a random
            // bus.
            if (!bus_.empty() && rng.chance(0.8))
                lines.set(cat::detailcommande::DET_BUS_ID, rng.range(1, int64_t(bus_.size())));
            lines.set(cat::detailcommande::DET_HEA_ID, int64_t(i + 1));
            lines.set(cat::detailcommande::DET_ART_ID, article);
            lines.add();
        }
    }
    rows_[cat::header::table.cursor] = headers.finish();
    rows_[cat::detailcommande::table.cursor] = lines.finish();
}

}  // namespace corvanel::demo
