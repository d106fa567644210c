// What is due: the pace read from each bus's readings, the estimated day,
// every item of a small fleet in the order of urgency, the horizon, and the
// texts of the rows.
#include <gtest/gtest.h>

#include <QStringList>
#include <limits>
#include <map>

#include "database/FleetFixture.h"
#include "database/fleet/DueList.h"
#include "database/fleet/FleetOverview.h"
#include "database/fleet/FleetRows.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

class DueListTest : public FleetFixture {
  protected:
    static const QDate kToday;
};

const QDate DueListTest::kToday(2026, 6, 15);

TEST_F(DueListTest, PaceFromTheLatestReadingWithKilometresOverTheThirtyDaysBefore) {
    const QDate d(2026, 6, 10);
    struct Reading {
        int day;  // days from d
        QVariant km;
    };
    const struct Case {
        const char* what;
        std::vector<Reading> readings;  // bus 1's
        bool undated;                   // and one without a day
        bool has;
        int day;
        double km;
        std::optional<double> perDay;
    } cases[] = {
        {"daily, the 31st day back left out",
         {{0, 13000}, {-1, 12900}, {-10, 11000}, {-30, 10000}, {-31, 5000}},
         false,
         true,
         0,
         13000,
         100},
        {"today's row not typed yet",
         {{1, QVariant()}, {0, 13000}, {-30, 10000}},
         false,
         true,
         0,
         13000,
         100},
        {"one reading: no average", {{0, 500}}, false, true, 0, 500, std::nullopt},
        {"kilometres that went down", {{0, 900}, {-5, 1000}}, false, true, 0, 900, std::nullopt},
        {"nothing within thirty days",
         {{0, 2000}, {-31, 1000}},
         false,
         true,
         0,
         2000,
         std::nullopt},
        {"the oldest day has no kilometres",
         {{0, 2000}, {-10, 1500}, {-20, QVariant()}},
         false,
         true,
         0,
         2000,
         50},
        {"a reading without a day", {{0, 2000}, {-4, 1600}}, true, true, 0, 2000, 100},
        {"no kilometres at all",
         {{0, QVariant()}, {-1, QVariant()}},
         false,
         false,
         0,
         0,
         std::nullopt},
        {"no reading", {}, false, false, 0, 0, std::nullopt},
    };
    // Bus 1 read of late, read until 20 days ago (its window reaching
    // below the readings read from the top), or 200 days ago (not among
    // them at all): answered from the top rows, or followed day by day.
    for (const int shift : {0, -20, -200}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << shift << " days");
            data().Tkm.emptyTable();
            for (const Reading& r : c.readings) {
                reading(d.addDays(r.day + shift), 1, r.km);
                // Another bus on the days of the case, with other figures.
                reading(d.addDays(r.day), 2, 777777);
            }
            reading(d.addDays(2), 2, 777777);  // the newest reading of all
            if (c.undated) reading(QDate(), 1, 1);
            const auto pace = recentPace(data().Tkm, {1, 3});
            EXPECT_FALSE(pace.count(3));
            ASSERT_EQ(pace.count(1), c.has ? 1u : 0u);
            if (!c.has) continue;
            const Pace& p = pace.at(1);
            EXPECT_EQ(p.day, d.addDays(c.day + shift));
            EXPECT_EQ(p.km, c.km);
            EXPECT_EQ(p.kmPerDay, c.perDay);
        }
    }
    // On an order that is not the day then the bus, no bus has a pace.
    data().Tkm.setIndexName(QString());
    EXPECT_TRUE(recentPace(data().Tkm, {1}).empty());
}

// A bus's start, read from the oldest readings up: buses that started on
// other days, one joining years after the others, the fewest kilometres of
// an earliest day, readings without kilometres or without a day left out;
// the same answer as a pass over every reading.
TEST_F(DueListTest, FirstReadingsFromTheOldestDayAsAPassOverEveryReading) {
    const QDate d(2016, 3, 1);
    reading(d, 1, 1200);
    reading(d, 1, 1100);                   // the fewest on bus 1's first day
    reading(d.addDays(1), 1, 1000);        // fewer, a day later
    reading(QDate(), 1, 5);                // no day
    reading(d.addDays(2), 2, QVariant());  // no kilometres
    reading(d.addDays(3), 2, 800);
    for (int day = 4; day < 40; ++day)
        for (int bus : {1, 2}) reading(d.addDays(day), bus, 2000 + day * 10 + bus);
    const QDate joined(2024, 9, 2);  // bus 3, years later
    reading(joined.addDays(5), 3, 400);
    reading(joined, 3, 350);
    reading(joined, 3, 300);
    reading(joined, 1, 90000);
    reading(joined.addDays(1), 3, 200);
    prepareFleetTables(data());
    auto rows = cursorRows(data());

    // Every bus's first reading, from every reading at once.
    std::map<qint64, std::pair<QDate, double>> everyReading;
    rows->everyRow(cat::km::table, {cat::km::KM_BUS_ID, cat::km::KM_DATE, cat::km::KM_KM},
                   [&](const RowView& r) {
                       const auto k = r.number(2);
                       if (!k || !r.date(1).isValid()) return;
                       const std::pair<QDate, double> here{r.date(1), *k};
                       auto [it, fresh] = everyReading.try_emplace(*r.ref(0), here);
                       if (!fresh && here < it->second) it->second = here;
                   });
    const struct Case {
        std::vector<qint64> buses;
        std::map<qint64, std::pair<QDate, double>> expected;
    } cases[] = {
        {{1, 2, 3, 4},  // bus 4 has no reading: the whole order read
         {{1, {d, 1100}}, {2, {d.addDays(3), 800}}, {3, {joined, 300}}}},
        {{3}, {{3, {joined, 300}}}},
        {{2, 1}, {{1, {d, 1100}}, {2, {d.addDays(3), 800}}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::map<qint64, std::pair<QDate, double>> got, full;
        for (const auto& [bus, start] : firstReadings(*rows, c.buses))
            got[bus] = {start.day, start.km};
        for (qint64 bus : c.buses)
            if (auto it = everyReading.find(bus); it != everyReading.end()) full.insert(*it);
        EXPECT_EQ(got, c.expected) << c.buses.size();
        EXPECT_EQ(got, full) << c.buses.size();
    }
}

TEST_F(DueListTest, EstimatedDayIsTheFirstDayTheKilometresReachTheDueOnes) {
    const QDate d(2026, 6, 10);
    const Pace pace{d, 10000, 100};
    const std::pair<double, int> cases[] = {
        {10000, 0}, {10050, 1}, {10100, 1}, {10101, 2},   // ahead
        {9950, 0},  {9900, -1}, {9850, -1}, {7000, -30},  // already behind
    };
    for (const auto& [due, days] : cases)
        EXPECT_EQ(estimatedDay(pace, due), d.addDays(days)) << due;
    EXPECT_EQ(estimatedDay(Pace{d, 10000, std::nullopt}, 10500), QDate());
    EXPECT_EQ(estimatedDay(pace, 1e12), QDate()) << "beyond any bus's reach";
}

// One type of one bus, as the rule says: due by kilometres at the last
// kilometres plus the interval, by date at the last day plus the months,
// whichever comes first; a type never done counts from the bus's start.
TEST_F(DueListTest, OperationDueByKilometresOrMonthsWhicheverComesFirst) {
    using Drive = DueItem::Drive;
    const Pace pace{QDate(2026, 6, 14), 100500, 100};  // 100 km a day
    const BusStart noStart{};
    const struct Case {
        const char* what;
        double km;
        int months;
        std::optional<double> lastKm;  // nullopt: never done
        QDate lastDay;
        BusStart start;
        bool withPace;
        bool due;  // false: never due
        Drive drive;
        bool past;
        std::optional<double> dueKm;
        QDate dueDate;
        QDate date;  // shown
    } cases[] = {
        {"km only", 15000, 0, 87000, QDate(2026, 4, 1), noStart, true, true, Drive::Km, false,
         102000, QDate(), QDate(2026, 6, 29)},
        {"months only", 0, 12, 87000, QDate(2025, 7, 1), noStart, true, true, Drive::Date, false,
         std::nullopt, QDate(2026, 7, 1), QDate(2026, 7, 1)},
        {"both, the kilometres first", 15000, 12, 87000, QDate(2026, 4, 1), noStart, true, true,
         Drive::Km, false, 102000, QDate(2027, 4, 1), QDate(2026, 6, 29)},
        {"both, the date first", 15000, 3, 95000, QDate(2026, 4, 1), noStart, true, true,
         Drive::Date, false, 110000, QDate(2026, 7, 1), QDate(2026, 7, 1)},
        {"the date behind, the kilometres not", 15000, 2, 95000, QDate(2026, 3, 1), noStart, true,
         true, Drive::Date, true, 110000, QDate(2026, 5, 1), QDate(2026, 5, 1)},
        {"the kilometres behind, the date not", 15000, 12, 80000, QDate(2026, 4, 1), noStart, true,
         true, Drive::Km, true, 95000, QDate(2027, 4, 1), QDate(2026, 4, 20)},
        {"both, no pace: the date", 15000, 12, 95000, QDate(2026, 4, 1), noStart, false, true,
         Drive::Date, false, 110000, QDate(2027, 4, 1), QDate(2027, 4, 1)},
        {"undated last visit: the kilometres alone", 15000, 12, 95000, QDate(), noStart, true, true,
         Drive::Km, false, 110000, QDate(), QDate(2026, 9, 17)},
        // A bus that joined the fleet with 90,000 km: its first reading.
        {"never done, from the first reading", 30000, 0, std::nullopt, QDate(),
         BusStart{QDate(2024, 1, 10), 90000}, true, true, Drive::Km, false, 120000, QDate(),
         QDate(2026, 12, 26)},
        {"never done, months from the entry into service", 0, 12, std::nullopt, QDate(),
         BusStart{QDate(2025, 6, 1), 0}, true, true, Drive::Date, true, std::nullopt,
         QDate(2026, 6, 1), QDate(2026, 6, 1)},
        {"never done, months, no day to count from", 0, 12, std::nullopt, QDate(), noStart, true,
         false, Drive::Km, false, std::nullopt, QDate(), QDate()},
        {"neither interval", 0, 0, 87000, QDate(2026, 4, 1), noStart, true, false, Drive::Km, false,
         std::nullopt, QDate(), QDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NextOperation::Due due{"Vidange", 7, c.km, c.months, c.lastKm, c.lastDay};
        const auto item = operationDue(
            due, c.start, 100500, c.withPace ? std::optional<Pace>(pace) : std::nullopt, kToday);
        ASSERT_EQ(item.has_value(), c.due);
        if (!item) continue;
        EXPECT_EQ(item->type, 7);
        EXPECT_EQ(item->drive, c.drive);
        EXPECT_EQ(item->past, c.past);
        EXPECT_EQ(item->neverDone, !c.lastKm);
        EXPECT_EQ(item->fromKm, c.lastKm.value_or(c.start.km));
        EXPECT_EQ(item->dueKm, c.dueKm);
        if (c.dueKm) {
            EXPECT_EQ(item->kmLeft, *c.dueKm - 100500);
        }
        EXPECT_EQ(item->dueDate, c.dueDate);
        EXPECT_EQ(item->date, c.date);
        EXPECT_EQ(item->daysLeft,
                  c.date.isValid() ? std::optional<qint64>(kToday.daysTo(c.date)) : std::nullopt);
    }
}

TEST_F(DueListTest, WhatDrivesAnItemInWords) {
    const Conversions& conv = data().conversions();
    DueItem km;
    km.kmLeft = -1200;
    km.past = true;
    DueItem soon = km;
    soon.kmLeft = 800;
    soon.past = false;
    soon.date = QDate(2026, 6, 23);
    DueItem date;
    date.drive = DueItem::Drive::Date;
    date.dueDate = QDate(2026, 8, 10);
    date.daysToDueDate = 56;
    DueItem behind = date;
    behind.dueDate = QDate(2026, 6, 12);
    behind.daysToDueDate = -3;
    behind.neverDone = true;
    DueItem today = date;
    today.daysToDueDate = 0;
    const std::pair<const DueItem&, QString> cases[] = {
        {km, "Dépassée de 1\u202F200 km"},
        {soon, "Dans 800 km (vers le 23/06/2026)"},
        {date, "Le 10/08/2026, dans 56 jours"},
        {behind, "Dépassée depuis le 12/06/2026 (3 jours) — jamais faite"},
        {today, "Le 10/08/2026, aujourd'hui"},
    };
    for (const auto& [item, text] : cases) EXPECT_EQ(dueReason(item, conv), text);
}

// A small fleet, today 15/06/2026:
//  bus 1 (Citaro, 100 km a day, 100500 km): Vidange due at 102000, Filtres
//    past by 500 km, Freins and Pneus far; inspection limit in 5 days (an
//    older one's limit, long past, no longer counts);
//  bus 2 (Citaro, 100 km a day, 30000 km, first read at 29000 km): Vidange
//    past by 3000 km; Filtres, Freins and Pneus never done, counted from its
//    first reading: not yet due; inspection 14 days past;
//  bus 3 (Citaro, no reading: 59000 km from its visit): Freins and Filtres
//    never done, counted from 0 km: past; Pneus never done, due in 1000 km,
//    no date; an inspection without a limit;
//  bus 4 (a model without operation types): inspection in 209 days.
class DueFleetTest : public DueListTest {
  protected:
    void SetUp() override {
        DueListTest::SetUp();
        Tdata& d = data();
        addRow(d.Ttypebus, {{"TYBU_MOD", "Citaro"}});                       // 1
        addRow(d.Ttypebus, {{"TYBU_MOD", "Sans types"}});                   // 2
        addRow(d.Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});  // 1
        addRow(d.Ttypeop, {{"TYOP_LIB", "Freins"}, {"TYOP_KIL", 40000}});   // 2
        addRow(d.Ttypeop, {{"TYOP_LIB", "Visite"}});                        // 3
        addRow(d.Ttypeop, {{"TYOP_LIB", "Filtres"}, {"TYOP_KIL", 10000}});  // 4
        addRow(d.Ttypeop, {{"TYOP_LIB", "Pneus"}, {"TYOP_KIL", 60000}});    // 5
        for (int t : {1, 2, 3, 4, 5, 1})
            addRow(d.Tbusoperation, {{"BOP_TYBUID", 1}, {"BOP_TYOPID", t}});
        const char* plates[] = {"1-AAA-001", "1-BBB-002", "1-CCC-003", "1-DDD-004"};
        for (int b = 0; b < 4; ++b)
            addRow(d.Tbus, {{"BUS_NUMPL", plates[b]},
                            {"BUS_NUMID", QStringLiteral("FL-%1").arg(b + 1)},
                            {"BUS_TYBUID", b < 3 ? 1 : 2}});
        const QDate y = kToday.addDays(-1);
        reading(y, 1, 100500);
        reading(y.addDays(-30), 1, 97500);
        reading(y, 2, 30000);
        reading(y.addDays(-10), 2, 29000);
        auto visit = [&](int bus, double km, const QDate& day, std::vector<int> types) {
            addRow(d.Tentretien, {{"ENT_BUS_ID", bus}, {"ENT_KMREEL", km}, {"ENT_DATE", day}});
            const QVariant id = d.Tentretien.fieldByName("ENT_ID").value();
            for (int t : types) addRow(d.Toperation, {{"OP_ENT_ID", id}, {"OP_TYOP_ID", t}});
        };
        visit(1, 87000, QDate(2026, 4, 1), {1});
        visit(1, 90000, QDate(2026, 5, 10), {4});
        visit(1, 70000, QDate(2025, 11, 2), {2, 5});
        visit(2, 12000, QDate(2025, 12, 1), {1});
        visit(3, 59000, QDate(2026, 2, 3), {1});
        auto inspection = [&](int bus, QDate done, QDate limit) {
            addRow(d.Tcontrole, {{"CONT_BUSID", bus},
                                 {"CONT_DTRE", done},
                                 {"CONT_DTLI", limit.isValid() ? QVariant(limit) : QVariant()}});
        };
        inspection(1, QDate(2024, 6, 1), QDate(2025, 6, 1));
        inspection(1, QDate(2025, 6, 20), QDate(2026, 6, 20));
        inspection(2, QDate(2025, 6, 1), QDate(2026, 6, 1));
        inspection(3, QDate(2026, 1, 2), QDate());
        inspection(4, QDate(2026, 1, 10), QDate(2027, 1, 10));
    }

    // Each item as "plate what": the list's order.
    static QStringList names(const DueList& list, const std::vector<const DueItem*>& items) {
        QStringList out;
        for (const DueItem* i : items) out << list.buses[i->bus].bus.plate + " " + i->what;
        return out;
    }
};

TEST_F(DueFleetTest, EveryItemWhereItStandsMostUrgentFirst) {
    const DueList list = dueItems(data(), kToday);
    ASSERT_EQ(list.buses.size(), 4u);
    EXPECT_EQ(list.buses[0].currentKm, 100500);
    EXPECT_EQ(list.buses[2].currentKm, 59000) << "no reading: the highest visit";
    EXPECT_FALSE(list.buses[2].pace);

    // Every item whatever the horizon: no type without an interval, the
    // twice-linked type once, no inspection without a limit.
    std::vector<const DueItem*> all;
    for (const DueItem& i : list.items) all.push_back(&i);
    EXPECT_EQ(names(list, all), QStringList({
                                    "1-BBB-002 Vidange",             // 31 days past
                                    "1-BBB-002 Contrôle technique",  // 14 days past
                                    "1-AAA-001 Filtres",             // 6 days past
                                    "1-CCC-003 Filtres",             // 49000 km past
                                    "1-CCC-003 Freins",              // 19000 km past
                                    "1-AAA-001 Contrôle technique",  // in 5 days
                                    "1-AAA-001 Vidange",             // in 14 days
                                    "1-BBB-002 Filtres",             // in 89 days, never done
                                    "1-AAA-001 Freins",              // in 94 days
                                    "1-DDD-004 Contrôle technique",  // in 209 days
                                    "1-AAA-001 Pneus",               // in 294 days
                                    "1-BBB-002 Freins",              // in 389 days, never done
                                    "1-BBB-002 Pneus",               // in 589 days, never done
                                    "1-CCC-003 Pneus",               // 1000 km, no date
                                    "1-CCC-003 Vidange",             // 15000 km, no date
                                }));

    const Conversions& conv = data().conversions();
    auto cells = [&](const char* plate, const char* what, bool grouped = false) {
        for (const DueItem& i : list.items)
            if (list.buses[i.bus].bus.plate == plate && i.what == what)
                return dueCells(list, i, conv, grouped);
        ADD_FAILURE() << plate << " " << what;
        return QStringList();
    };
    EXPECT_EQ(dueColumnTitles().size(), kDueColumnCount);
    const std::pair<QStringList, QStringList> rows[] = {
        {cells("1-AAA-001", "Filtres"),
         {"1-AAA-001", "FL-1", "Citaro", "Filtres", "100500", "100000", "9/06/2026", "-500", "-6",
          "km", "10/05/2026"}},
        {cells("1-AAA-001", "Vidange"),
         {"1-AAA-001", "FL-1", "Citaro", "Vidange", "100500", "102000", "29/06/2026", "1500", "14",
          "km", "1/04/2026"}},
        {cells("1-AAA-001", "Contrôle technique"),
         {"1-AAA-001", "FL-1", "Citaro", "Contrôle technique", "100500", "", "20/06/2026", "", "5",
          "date", "20/06/2025"}},
        {cells("1-BBB-002", "Vidange"),
         {"1-BBB-002", "FL-2", "Citaro", "Vidange", "30000", "27000", "15/05/2026", "-3000", "-31",
          "km", "1/12/2025"}},
        // Never done: counted from the first reading, 29000 km.
        {cells("1-BBB-002", "Filtres"),
         {"1-BBB-002", "FL-2", "Citaro", "Filtres", "30000", "39000", "12/09/2026", "9000", "89",
          "km", "jamais faite"}},
        // Never done, no reading, no entry into service: from 0 km.
        {cells("1-CCC-003", "Freins"),
         {"1-CCC-003", "FL-3", "Citaro", "Freins", "59000", "40000", "", "-19000", "", "km",
          "jamais faite"}},
        {cells("1-CCC-003", "Pneus"),
         {"1-CCC-003", "FL-3", "Citaro", "Pneus", "59000", "60000", "", "1000", "", "km",
          "jamais faite"}},
        {cells("1-DDD-004", "Contrôle technique"),
         {"1-DDD-004", "FL-4", "Sans types", "Contrôle technique", "0", "", "10/01/2027", "", "209",
          "date", "10/01/2026"}},
        {cells("1-AAA-001", "Filtres", true),
         {"1-AAA-001", "FL-1", "Citaro", "Filtres", "100\u202F500", "100\u202F000", "9/06/2026",
          "-500", "-6", "km", "10/05/2026"}},
    };
    for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

TEST_F(DueFleetTest, TheHorizonPicksThePastAndWhatComesWithinItsDaysOrKilometres) {
    const DueList list = dueItems(data(), kToday);
    const QStringList past = {"1-BBB-002 Vidange", "1-BBB-002 Contrôle technique",
                              "1-AAA-001 Filtres", "1-CCC-003 Filtres", "1-CCC-003 Freins"};
    const struct {
        DueHorizon horizon;
        QStringList more;  // after the past items
    } cases[] = {
        {{0, 0}, {}},
        {{5, 0}, {"1-AAA-001 Contrôle technique"}},
        {{30, 2000}, {"1-AAA-001 Contrôle technique", "1-AAA-001 Vidange", "1-CCC-003 Pneus"}},
        // 1000 km exactly, and days that reach no estimated date.
        {{4, 1000}, {"1-CCC-003 Pneus"}},
        {{0, 1500}, {"1-AAA-001 Vidange", "1-CCC-003 Pneus"}},
        {{94, 0},
         {"1-AAA-001 Contrôle technique", "1-AAA-001 Vidange", "1-BBB-002 Filtres",
          "1-AAA-001 Freins"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizon.days << " days, " << c.horizon.km << " km");
        EXPECT_EQ(names(list, withinHorizon(list, c.horizon)), past + c.more);
    }
}

// The overview's next operation is each bus's most urgent operation of the
// full list, with the list's colour and reason; a bus that joined the fleet
// with kilometres on it is not late for the types never done on it.
TEST_F(DueFleetTest, TheOverviewShowsEachBussMostUrgentOperationOfTheList) {
    Tdata& d = data();
    // Bus 5 joined with 300,000 km a month ago, 100 km a day since; nothing
    // done on it yet: its types count from its first reading.
    addRow(d.Tbus, {{"BUS_NUMPL", "1-EEE-005"}, {"BUS_NUMID", "FL-5"}, {"BUS_TYBUID", 1}});
    reading(kToday.addDays(-31), 5, 300000);
    reading(kToday.addDays(-1), 5, 303000);
    const DueHorizon horizon{30, 2000};
    const DueList list = dueItems(d, kToday);
    const auto rows = computeFleetOverview(d, kToday, horizon);
    ASSERT_EQ(rows.size(), list.buses.size());
    const Conversions& conv = d.conversions();
    for (size_t b = 0; b < rows.size(); ++b) {
        SCOPED_TRACE(rows[b].cells[0].toStdString());
        const DueItem* first = nullptr;
        for (const DueItem& i : list.items)
            if (i.bus == b && i.kind == DueItem::Kind::Operation) {
                first = &i;
                break;
            }
        EXPECT_EQ(rows[b].cells[5], first ? first->what : kNoOperation);
        EXPECT_EQ(rows[b].operationState, first ? dueState(*first, horizon) : DueState::None);
        EXPECT_EQ(rows[b].operationWhy, first ? dueReason(*first, conv) : QString());
    }
    const struct {
        QString what;
        DueState state;
        const char* why;
    } expected[] = {
        {"Filtres", DueState::Past, "Dépassée de 500 km"},
        {"Vidange", DueState::Past, "Dépassée de 3\u202F000 km"},
        {"Filtres", DueState::Past, "Dépassée de 49\u202F000 km — jamais faite"},
        {kNoOperation, DueState::None, ""},
        // 310,000 km: 7,000 km ahead at 100 km a day.
        {"Filtres", DueState::None, "Dans 7\u202F000 km (vers le 23/08/2026) — jamais faite"},
    };
    for (size_t b = 0; b < std::size(expected); ++b) {
        EXPECT_EQ(rows[b].cells[5], expected[b].what) << b;
        EXPECT_EQ(rows[b].operationState, expected[b].state) << b;
        EXPECT_EQ(rows[b].operationWhy, QString::fromUtf8(expected[b].why)) << b;
    }
}

TEST_F(DueFleetTest, PendingChangesAreStoredFirstAndTheCurrentBusStays) {
    Tdata& d = data();
    d.Tbus.locate("BUS_NUMPL", "1-CCC-003");
    // A reading being typed for bus 3 counts once stored: the computation
    // completes it.
    d.Tkm.append();
    d.Tkm.fieldByName("KM_BUS_ID").setValue(3);
    d.Tkm.fieldByName("KM_DATE").setValue(kToday);
    d.Tkm.fieldByName("KM_KM").setValue(59500);
    const DueList list = dueItems(d, kToday);
    EXPECT_EQ(d.Tkm.state(), DataSetState::Browse);
    EXPECT_EQ(list.buses[2].currentKm, 59500);
    EXPECT_EQ(d.Tbus.fieldByName("BUS_NUMPL").asString(), "1-CCC-003");
}

}  // namespace
