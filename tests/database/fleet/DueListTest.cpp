// What is due: the pace read from each bus's readings, the estimated day,
// every item of a small fleet in the order of urgency, the horizon, and the
// texts of the rows.
#include <gtest/gtest.h>

#include <QStringList>
#include <limits>

#include "database/FleetFixture.h"
#include "database/fleet/DueList.h"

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

// A small fleet, today 15/06/2026:
//  bus 1 (Citaro, 100 km a day, 100500 km): Vidange due at 102000, Filtres
//    past by 500 km, Freins and Pneus far; inspection limit in 5 days (an
//    older one's limit, long past, no longer counts);
//  bus 2 (Citaro, 100 km a day, 30000 km): Vidange past by 3000 km, Filtres
//    never done (past), Freins never done (not yet due); inspection 14 days
//    past;
//  bus 3 (Citaro, no reading: 59000 km from its visit): Pneus never done,
//    due in 1000 km, no date; Freins and Filtres never done; an inspection
//    without a limit;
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
        auto visit = [&](int bus, double km, std::vector<int> types) {
            addRow(d.Tentretien, {{"ENT_BUS_ID", bus}, {"ENT_KMREEL", km}});
            const QVariant id = d.Tentretien.fieldByName("ENT_ID").value();
            for (int t : types) addRow(d.Toperation, {{"OP_ENT_ID", id}, {"OP_TYOP_ID", t}});
        };
        visit(1, 87000, {1});
        visit(1, 90000, {4});
        visit(1, 70000, {2, 5});
        visit(2, 12000, {1});
        visit(3, 59000, {1});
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
                                    "1-BBB-002 Filtres",             // never done
                                    "1-CCC-003 Freins",              // never done
                                    "1-CCC-003 Filtres",             // never done
                                    "1-AAA-001 Contrôle technique",  // in 5 days
                                    "1-AAA-001 Vidange",             // in 14 days
                                    "1-AAA-001 Freins",              // in 94 days
                                    "1-BBB-002 Freins",              // in 99 days, never done
                                    "1-DDD-004 Contrôle technique",  // in 209 days
                                    "1-AAA-001 Pneus",               // in 294 days
                                    "1-BBB-002 Pneus",               // in 299 days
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
         {"1-AAA-001", "FL-1", "Citaro", "Filtres", "100500", "100000", "9/06/2026", "-500", "-6"}},
        {cells("1-AAA-001", "Vidange"),
         {"1-AAA-001", "FL-1", "Citaro", "Vidange", "100500", "102000", "29/06/2026", "1500",
          "14"}},
        {cells("1-AAA-001", "Contrôle technique"),
         {"1-AAA-001", "FL-1", "Citaro", "Contrôle technique", "100500", "", "20/06/2026", "",
          "5"}},
        {cells("1-BBB-002", "Vidange"),
         {"1-BBB-002", "FL-2", "Citaro", "Vidange", "30000", "27000", "15/05/2026", "-3000",
          "-31"}},
        // Never done and past: no figure; never done and not yet due: figures.
        {cells("1-BBB-002", "Filtres"),
         {"1-BBB-002", "FL-2", "Citaro", "Filtres", "30000", "", "", "jamais faite", ""}},
        {cells("1-BBB-002", "Freins"),
         {"1-BBB-002", "FL-2", "Citaro", "Freins", "30000", "40000", "22/09/2026", "10000", "99"}},
        {cells("1-CCC-003", "Pneus"),
         {"1-CCC-003", "FL-3", "Citaro", "Pneus", "59000", "60000", "", "1000", ""}},
        {cells("1-DDD-004", "Contrôle technique"),
         {"1-DDD-004", "FL-4", "Sans types", "Contrôle technique", "0", "", "10/01/2027", "",
          "209"}},
        {cells("1-AAA-001", "Filtres", true),
         {"1-AAA-001", "FL-1", "Citaro", "Filtres", "100\u202F500", "100\u202F000", "9/06/2026",
          "-500", "-6"}},
    };
    for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

TEST_F(DueFleetTest, TheHorizonPicksThePastAndWhatComesWithinItsDaysOrKilometres) {
    const DueList list = dueItems(data(), kToday);
    const QStringList past = {"1-BBB-002 Vidange", "1-BBB-002 Contrôle technique",
                              "1-AAA-001 Filtres", "1-BBB-002 Filtres",
                              "1-CCC-003 Freins",  "1-CCC-003 Filtres"};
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
        {{99, 0},
         {"1-AAA-001 Contrôle technique", "1-AAA-001 Vidange", "1-AAA-001 Freins",
          "1-BBB-002 Freins"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizon.days << " days, " << c.horizon.km << " km");
        EXPECT_EQ(names(list, withinHorizon(list, c.horizon)), past + c.more);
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
