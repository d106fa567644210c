// A bus's history, step by step, without widgets: the kilometres per month
// (a table of readings per case, and a demo fleet checked against a
// computation written here over every reading, reading only a part of the
// readings' file), the time line and the order lines with their totals per
// year.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <map>

#include "database/DataFixture.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Table.h"
#include "database/demo/DemoFleet.h"
#include "database/fleet/BusHistoryReport.h"
#include "support/CountingEnv.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The history ends with this day's month; the tests expect its first month to be July 2024 and its
// last June 2026.
const QDate kToday(2026, 6, 15);

// Every test starts from the fixture's tables, all opened, and adds only the rows it needs.
class BusStoryTest : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
    }
    // Appends one reading to Tkm. day is an ISO date such as "2026-05-30", and km may be a null
    // QVariant to leave the kilometres empty.
    void reading(const char* day, const QVariant& bus, const QVariant& km) {
        addRow(data().Tkm, {{"KM_DATE", QDate::fromString(QString::fromLatin1(day), Qt::ISODate)},
                            {"KM_BUS_ID", bus},
                            {"KM_KM", km}});
    }
    // The months with kilometres or covered days: "2026-05 3000 30".
    static std::vector<std::string> months(const MonthlyKilometres& m) {
        // Kilometres are printed with one decimal and covered days as an integer, so 3,000 km over
        // 30 days in May reads "2026-05 3000.0 30".
        std::vector<std::string> out;
        for (const MonthKilometres& k : m.months)
            if (k.kilometres != 0 || k.daysCovered != 0)
                out.push_back(QStringLiteral("%1 %2 %3")
                                  .arg(k.month.toString(QStringLiteral("yyyy-MM")))
                                  .arg(k.kilometres, 0, 'f', 1)
                                  .arg(k.daysCovered)
                                  .toStdString());
        return out;
    }
};

// Each case loads its own readings and checks bus 1's months. Kilometres come from pairs of
// successive readings of the bus. Each pair's difference is spread evenly over its days, from the
// day after the first reading up to the second, and each day counts in its own month: 30 May to 31
// May gives May 100 km over 1 day.
TEST_F(BusStoryTest, KilometresPerMonthSpreadEachPairOverItsDaysAndSkipDoubtfulOnes) {
    struct Reading {
        const char* day;
        QVariant bus, km;
    };
    // In the gap case, 500 km over 5 days is 100 a day: one day in March and four in April. In the
    // lead case, 2,000 km from 20 June to 10 July is 100 a day, and only the ten July days fall in
    // the history. A reading of 1 May is older than the lead days, so its pair is dropped and only
    // 10 to 11 July counts.
    const struct {
        const char* name;
        std::vector<Reading> readings;
        std::vector<std::string> expected;  // months with something
        // The odometer case drops the pair going down from 500,100 to 50, leaving 100 + 100. The
        // mistyped case drops 10,100 to 1,010,200 as too high and 1,010,200 to 10,300 as going
        // down, leaving two pairs of 100. latest is the last counted reading, 900 rather than the
        // 99,999 dated after today, and it is empty when the bus has no reading.
        std::optional<double> latest;
    } cases[] = {
        {"a reading a day across two months, the other buses' readings between",
         {{"2026-05-30", 1, 10000},
          {"2026-05-30", 2, 50},
          {"2026-05-31", 1, 10100},
          {"2026-06-01", 1, 10200},
          {"2026-06-01", 2, 90},
          {"2026-06-02", 1, 10300}},
         {"2026-05 100.0 1", "2026-06 200.0 2"},
         10300},
        {"a gap over a month's end is spread over its days",
         {{"2026-03-30", 1, 1000}, {"2026-04-04", 1, 1500}},
         {"2026-03 100.0 1", "2026-04 400.0 4"},
         1500},
        {"the first month starts from a reading of the month before it",
         {{"2024-06-20", 1, 0}, {"2024-07-10", 1, 2000}},
         {"2024-07 1000.0 10"},
         2000},
        {"a reading older than the lead days gives the first month nothing",
         {{"2024-05-01", 1, 0}, {"2024-07-10", 1, 2000}, {"2024-07-11", 1, 2050}},
         {"2024-07 50.0 1"},
         2050},
        {"an odometer replaced: the pair going down counts nothing",
         {{"2026-01-10", 1, 500000},
          {"2026-01-11", 1, 500100},
          {"2026-01-12", 1, 50},
          {"2026-01-13", 1, 150}},
         {"2026-01 200.0 2"},
         150},
        {"a mistyped reading, far too high, counts on neither side",
         {{"2026-02-01", 1, 10000},
          {"2026-02-02", 1, 10100},
          {"2026-02-03", 1, 1010200},
          {"2026-02-04", 1, 10300},
          {"2026-02-05", 1, 10400}},
         {"2026-02 200.0 2"},
         10400},
        {"readings after today and without kilometres are passed over",
         {{"2026-06-10", 1, 700},
          {"2026-06-12", 1, QVariant()},
          {"2026-06-14", 1, 900},
          {"2026-07-01", 1, 99999}},
         {"2026-06 200.0 4"},
         900},
        {"of two readings on one day the one stored last counts",
         {{"2026-04-10", 1, 100}, {"2026-04-10", 1, 200}, {"2026-04-11", 1, 250}},
         {"2026-04 50.0 1"},
         250},
        {"a bus without readings", {{"2026-06-01", 2, 10}}, {}, std::nullopt},
    };
    // In the same-day case the later row, 200, replaces the first, so 11 April adds 250 − 200 =
    // 50.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying Tkm keeps one case's readings out of the next.
        data().Tkm.emptyTable();
        for (const Reading& r : c.readings) reading(r.day, r.bus, r.km);
        const MonthlyKilometres m = monthlyKilometres(data().Tkm, 1, kToday);
        // Every month of the history is listed, even those with nothing, which the months helper
        // then filters out.
        ASSERT_EQ(m.months.size(), size_t(kHistoryMonths));
        EXPECT_EQ(m.months.front().month, QDate(2024, 7, 1));
        EXPECT_EQ(m.months.back().month, QDate(2026, 6, 1));
        EXPECT_EQ(months(m), c.expected);
        EXPECT_EQ(m.latestKilometres, c.latest);
        double sum = 0;
        int days = 0;
        for (const MonthKilometres& k : m.months) {
            sum += k.kilometres;
            days += k.daysCovered;
        }
        // The totals must equal the sums of the months, and the daily average their quotient,
        // which is only checked when some day is covered.
        EXPECT_DOUBLE_EQ(m.kilometres, sum);
        EXPECT_EQ(m.daysCovered, days);
        if (days > 0) {
            EXPECT_DOUBLE_EQ(*m.dailyAverage(), sum / days);
        }
    }
}

// Without an active index, monthlyKilometres raises an error prefixed with the table's name.
// busStory sets the readings' tag IKM_PK back itself and finds the reading of 10.
TEST_F(BusStoryTest, KilometresNeedTheReadingsTagByDay) {
    reading("2026-06-01", 1, 10);
    data().Tkm.setIndexName(QString());
    EXPECT_EQ(errorOf([&] { monthlyKilometres(data().Tkm, 1, kToday); }).left(5), "Tkm: ");
    // The whole history puts the readings back on their tag.
    addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"}});
    const BusStory h = busStory(data(), 1, kToday);
    EXPECT_EQ(data().Tkm.indexName().toUpper(), "IKM_PK");
    EXPECT_EQ(h.kilometres.latestKilometres, 10);
}

// Builds a large demo fleet on disk and recomputes bus 3's months from every reading of the file.
// It then checks monthlyKilometres against that result while counting the bytes read from the
// readings' file.
TEST(BusStoryDemo, MonthsAgreeWithEveryReadingAndOnlyRecentReadingsAreRead) {
    // Twenty years of daily readings of five buses: the last 25 months are a
    // tenth of the readings' file.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string dir = tmp.path().toStdString() + "/data";
    DemoOptions o;
    o.buses = 5;
    o.years = 20;
    o.today = dbase::Date{kToday.year(), kToday.month(), kToday.day()};
    // Today is passed through, so the demo's readings end on kToday.
    createDemo(dbase::Env::posix(), dir, o);

    // The expected months, from every reading of the file: pairs of
    // successive days with kilometres, spread day by day, when the second
    // is neither lower nor more than 2,000 km a day higher. (No bus of the
    // demo goes a month without a reading, so every pair is seen.)
    const qint64 bus = 3;
    std::map<QDate, double> byDay;  // the kilometres of each day, the last stored
    {
        auto km =
            dbase::Table::open(dbase::Env::posix(), dir + "/t_km.DBF", dbase::Access::ReadOnly);
        const int fDay = km->dbf().fieldIndex("KM_DATE"), fBus = km->dbf().fieldIndex("KM_BUS_ID"),
                  fKm = km->dbf().fieldIndex("KM_KM");
        // Record numbers run from 1, and deleted records are skipped.
        for (uint32_t r = 1; r <= km->recordCount(); ++r) {
            if (km->isDeleted(r)) continue;
            const dbase::FieldValue b = km->get(r, fBus);
            const auto* bd = std::get_if<double>(&b);
            const auto* bi = std::get_if<int64_t>(&b);
            // The bus field may decode as a double or an int64_t, so both forms are compared with
            // the bus number.
            if (!(bd && *bd == bus) && !(bi && *bi == bus)) continue;
            const dbase::FieldValue dv = km->get(r, fDay);
            const auto* d = std::get_if<dbase::Date>(&dv);
            const dbase::FieldValue k = km->get(r, fKm);
            if (!d || dbase::isNull(k)) continue;
            const QDate day(d->year, d->month, d->day);
            if (day > kToday) continue;
            // A later record of the same day overwrites an earlier one, as in the rule that the
            // reading stored last counts.
            byDay[day] = std::holds_alternative<double>(k) ? std::get<double>(k)
                                                           : double(std::get<int64_t>(k));
        }
    }
    const QDate first(2024, 7, 1);
    std::map<QDate, double> expectedKm;  // by month
    std::map<QDate, int> expectedDays;
    // a trails b by one entry, so each step takes a pair of successive days with kilometres,
    // whatever the gap between them.
    for (auto b = byDay.begin(), a = b++; b != byDay.end(); a = b++) {
        const int days = int(a->first.daysTo(b->first));
        const double diff = b->second - a->second;
        // A pair going down, or rising by more than 2,000 km per day of its gap, is skipped; over
        // a 3-day gap up to 6,000 km counts.
        if (diff < 0 || diff > 2000.0 * days) continue;
        // Each day after a, up to b, receives diff / days. Days before the first month are
        // skipped, but the rest of the pair still counts.
        for (QDate d = a->first.addDays(1); d <= b->first; d = d.addDays(1)) {
            if (d < first) continue;
            const QDate month(d.year(), d.month(), 1);
            expectedKm[month] += diff / days;
            ++expectedDays[month];
        }
    }
    // More than 20 months with kilometres shows that the expected values are not trivially empty.
    ASSERT_GT(expectedKm.size(), 20u);

    // CountingEnv wraps the file system and records the bytes read per file. Resetting it after
    // open leaves only the reads made by monthlyKilometres.
    CountingEnv env(dbase::Env::posix());
    Conversions conv(QLocale(QLocale::French, QLocale::Belgium), kToday);
    ScriptedBoxes boxes;
    Tdata data(env, dir, boxes, conv);
    data.Tkm.open();
    env.reset();
    const MonthlyKilometres m = monthlyKilometres(data.Tkm, bus, kToday);
    for (const MonthKilometres& k : m.months) {
        SCOPED_TRACE(k.month.toString(Qt::ISODate).toStdString());
        // operator[] yields 0 for a month the computation never reached, and that month must then
        // be empty in the result too.
        EXPECT_NEAR(k.kilometres, expectedKm[k.month], 1e-6);
        EXPECT_EQ(k.daysCovered, expectedDays[k.month]);
    }
    EXPECT_EQ(m.latestKilometres, byDay.rbegin()->second);
    // Through the tag: the recent part of the readings, not the file.
    const uint64_t file = QFileInfo(QString::fromStdString(dir + "/t_km.DBF")).size();
    EXPECT_GT(env.bytesRead(dir + "/t_km.DBF"), 0u);
    // Reading less than a third of the file shows that only the tag's recent part was visited.
    EXPECT_LT(env.bytesRead(dir + "/t_km.DBF"), file / 3);
}

// Bus 1's timeline holds its visits, inspections and analyses, newest first, and rows of bus 2
// stay out. A visit sorts before an inspection of the same day, and a visit without a date comes
// last. Operations take their type's label, or an empty label when the type, like 9, does not
// exist.
TEST_F(BusStoryTest, TimelineListsTheBussVisitsWithOperationsInspectionsAndAnalysesNewestFirst) {
    addRow(data().Ttypeop, {{"TYOP_LIB", "Vidange"}, {"TYOP_KIL", 15000}});
    addRow(data().Ttypeop, {{"TYOP_LIB", "Freins"}});
    // Visits 1 (bus 1), 2 (bus 2), 3 (bus 1, same day as an inspection), 4
    // (bus 1, no date).
    addRow(data().Tentretien, {{"ENT_BUS_ID", 1},
                               {"ENT_DATE", QDate(2026, 1, 5)},
                               {"ENT_KMREEL", 120000},
                               {"ENT_COM", "Bruit à l'arrière;\nà revoir"}});
    addRow(data().Tentretien, {{"ENT_BUS_ID", 2}, {"ENT_DATE", QDate(2026, 2, 1)}});
    addRow(data().Tentretien,
           {{"ENT_BUS_ID", 1}, {"ENT_DATE", QDate(2026, 3, 1)}, {"ENT_KMREEL", 130000}});
    addRow(data().Tentretien, {{"ENT_BUS_ID", 1}});
    addRow(data().Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 2}, {"OP_COM", "avant"}});
    addRow(data().Toperation, {{"OP_ENT_ID", 2}, {"OP_TYOP_ID", 1}});
    addRow(data().Toperation, {{"OP_ENT_ID", 1}, {"OP_TYOP_ID", 1}});
    addRow(data().Toperation, {{"OP_ENT_ID", 3}, {"OP_TYOP_ID", 9}, {"OP_COM", "type effacé"}});
    addRow(data().Tcontrole, {{"CONT_BUSID", 1},
                              {"CONT_DTRE", QDate(2026, 3, 1)},
                              {"CONT_DTLI", QDate(2027, 3, 1)},
                              {"CONT_RESU", "Favorable"}});
    addRow(data().Tcontrole, {{"CONT_BUSID", 2}, {"CONT_DTRE", QDate(2026, 4, 1)}});
    addRow(data().Tanalyse, {{"ANA_BUS_ID", 1},
                             {"ANA_DATEEN", QDate(2026, 4, 2)},
                             {"ANA_DATERE", QDate(2026, 4, 20)},
                             {"ANA_RESULT", "Normal"}});
    // A row being typed is not part of the history.
    data().Tanalyse.append();
    data().Tanalyse.fieldByName("ANA_BUS_ID").setAsInteger(1);

    using Kind = TimelineEntry::Kind;
    using Op = TimelineEntry::Operation;
    const std::vector<TimelineEntry> t = busTimeline(data(), 1);
    // Five entries: the analysis, visit 3, the inspection, visit 1 and visit 4.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].kind, Kind::Analysis);
    EXPECT_EQ(t[0].date, QDate(2026, 4, 2));
    EXPECT_EQ(t[0].resultDate, QDate(2026, 4, 20));
    EXPECT_EQ(t[0].result, "Normal");
    EXPECT_EQ(t[1].kind, Kind::Visit);  // before the inspection of the same day
    EXPECT_EQ(t[1].id, 3);
    EXPECT_EQ(t[1].operations, (std::vector<Op>{{"", "type effacé"}}));
    EXPECT_EQ(t[2].kind, Kind::Inspection);
    EXPECT_EQ(t[2].limit, QDate(2027, 3, 1));
    EXPECT_EQ(t[2].result, "Favorable");
    EXPECT_EQ(t[3].id, 1);
    EXPECT_EQ(t[3].kilometres, 120000);
    EXPECT_EQ(t[3].comment, "Bruit à l'arrière;\nà revoir");
    EXPECT_EQ(t[3].operations, (std::vector<Op>{{"Freins", "avant"}, {"Vidange", ""}}));
    EXPECT_EQ(t[4].id, 4);  // undated last
    EXPECT_FALSE(t[4].date.isValid());
    // An unknown bus gives an empty timeline rather than an error.
    EXPECT_TRUE(busTimeline(data(), 9).empty());
    // Drops the row appended above, which was never posted.
    data().Tanalyse.cancel();
}

// Lists bus 1's order lines with the order's number and date, the article, quantity, amount and
// delivery flag, and totals them per order year.
TEST_F(BusStoryTest, OrderLinesOfTheBusWithAmountsAndTotalsPerYear) {
    addRow(data().Tfournisseur, {{"FOUR_SOC", "Pièces SA"}});
    addRow(data().Tarticle,
           {{"ART_LIB", "Filtre"}, {"ART_REF", "F-1"}, {"ART_PXUNI", 12.5}, {"ART_FOURID", 1}});
    addRow(data().Tarticle, {{"ART_LIB", "Sans prix"}});
    addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"}, {"BUS_NUMID", "FL-1"}});
    addRow(data().Theader, {{"HEA_NUM", 7}, {"HEA_DATE", QDate(2025, 11, 3)}});
    addRow(data().Theader, {{"HEA_NUM", 8}, {"HEA_DATE", QDate(2026, 2, 1)}});
    addRow(data().Theader, {{"HEA_NUM", 9}});
    auto line = [&](qint64 order, qint64 article, double qty, QVariant bus, bool delivered) {
        addRow(data().Tdetailcommande, {{"DET_HEA_ID", order},
                                        {"DET_ART_ID", article},
                                        {"DET_QTT", qty},
                                        {"DET_BUS_ID", bus},
                                        {"DET_LIV", delivered}});
    };
    line(1, 1, 2, 1, true);     // 2025: 25
    line(2, 1, 1.5, 1, false);  // 2026: 18,75
    line(2, 2, 3, 1, false);    // 2026: no price
    line(2, 1, 10, 2, false);   // another bus
    line(3, 1, 4, 1, false);    // order without date: 50
    line(99, 1, 1, 1, false);   // no such order: 12,5, undated

    // The amount is quantity times unit price: 2 × 12.5 = 25, 1.5 × 12.5 = 18.75 and 4 × 12.5 =
    // 50. An article without a price gives no amount, shown as "-".
    const BusOrders o = busOrders(data(), 1);
    std::vector<std::string> lines;
    for (const BusOrderLine& l : o.lines)
        lines.push_back(QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(l.lineId)
                            .arg(l.orderNumber, l.orderDate.toString(Qt::ISODate), l.line.article,
                                 QString::number(l.line.quantity),
                                 l.line.amount ? QString::number(*l.line.amount) : "-",
                                 l.line.delivered ? "T" : "F")
                            .toStdString());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "3|8|2026-02-01|Sans prix|3|-|F", "2|8|2026-02-01|Filtre|1.5|18.75|F",
                  "1|7|2025-11-03|Filtre|2|25|T", "5|9||Filtre|4|50|F", "6|||Filtre|1|12.5|F"}));
    EXPECT_EQ(o.lines[1].line.supplier, "Pièces SA");
    EXPECT_EQ(o.lines[1].line.reference, "F-1");
    // Each year total gives the year, the summed amount and the number of lines, priced or not, so
    // 2026 sums 18.75 over 2 lines. Lines without a date fall in year 0: 50 + 12.5 = 62.5. The
    // grand total is 18.75 + 25 + 62.5 = 106.25.
    EXPECT_EQ(o.years, (std::vector<YearTotal>{{2026, 18.75, 2}, {2025, 25, 1}, {0, 62.5, 2}}));
    EXPECT_DOUBLE_EQ(o.total, 106.25);
    EXPECT_TRUE(busOrders(data(), 3).lines.empty());
}

// busStory resolves the bus's model and owner by identifier and adds its latest reading. A model
// or owner that does not resolve leaves an empty name, and a bus without readings has no latest
// kilometres. An unknown bus identifier, or a closed table the history needs, raises an error
// whose message starts with the table's name.
TEST_F(BusStoryTest, TheWholeHistoryNamesTheBusAndRefusesAnUnknownOne) {
    addRow(data().Ttypebus, {{"TYBU_MOD", "Van Hool A330"}});
    addRow(data().Tproprietaire, {{"PRO_NOM", "TEC Charleroi"}});
    addRow(data().Tbus, {{"BUS_NUMPL", "1-AAA-001"},
                         {"BUS_NUMID", "FL-10001"},
                         {"BUS_TYBUID", 1},
                         {"BUS_PRO_ID", 1},
                         {"BUS_DTMES", QDate(2018, 4, 3)}});
    // Model 7 does not exist, and no owner is set.
    addRow(data().Tbus, {{"BUS_NUMPL", "1-BBB-002"}, {"BUS_TYBUID", 7}});
    reading("2026-06-14", 1, 245300);
    const BusStory h = busStory(data(), 1, kToday);
    EXPECT_EQ(h.plate, "1-AAA-001");
    EXPECT_EQ(h.number, "FL-10001");
    EXPECT_EQ(h.model, "Van Hool A330");
    EXPECT_EQ(h.owner, "TEC Charleroi");
    EXPECT_EQ(h.commissioned, QDate(2018, 4, 3));
    EXPECT_EQ(h.kilometres.latestKilometres, 245300);
    EXPECT_EQ(h.kilometres.latestDay, QDate(2026, 6, 14));
    const BusStory other = busStory(data(), 2, kToday);
    EXPECT_TRUE(other.model.isEmpty());
    EXPECT_TRUE(other.owner.isEmpty());
    EXPECT_FALSE(other.kilometres.latestKilometres);
    EXPECT_EQ(errorOf([&] { busStory(data(), 5, kToday); }), "Tbus: aucun bus n'a l'identifiant 5");
    // Closing Toperation shows that the history reads operations as well and passes that table's
    // error on.
    data().Toperation.close();
    EXPECT_EQ(errorOf([&] { busStory(data(), 1, kToday); }),
              "Toperation: Impossible d'effectuer cette opération sur un ensemble de données "
              "fermé");
}

}  // namespace
