// The day's reading rows: made once a day, one per bus, all stored at once
// (the last one too: a program killed right after loses none), with the
// first of them current.
#include <gtest/gtest.h>

#include "database/DataFixture.h"
#include "database/fleet/DayReadings.h"

namespace corvanel::test {
namespace {

const QDate kMonday(2026, 6, 15);

class DayReadingsTest : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        openAll();
    }
    void addBuses(int n) {
        for (int b = 1; b <= n; ++b) addRow(data().Tbus, {{"BUS_NUMPL", QString("PL-%1").arg(b)}});
    }
    Rows storedReadings() { return stored(data().Tkm, {"KM_KM", "KM_DATE", "KM_BUS_ID"}); }
    // The current reading as "day|bus".
    QString current() {
        return f("TkmKM_DATE").asDate().toString(Qt::ISODate) + "|" + f("TkmKM_BUS_ID").asString();
    }
};

TEST_F(DayReadingsTest, TheFirstCallOfADayStoresOneRowPerBusAndStandsOnTheFirst) {
    addBuses(3);
    addRow(data().Tkm, {{"KM_DATE", kMonday.addDays(-1)}, {"KM_BUS_ID", 2}, {"KM_KM", 5000}});
    addRow(data().Tkm, {{"KM_DATE", kMonday.addDays(-2)}, {"KM_BUS_ID", 1}, {"KM_KM", 4000}});
    data().Tkm.last();

    EXPECT_EQ(makeDayReadings(data(), kMonday), 3);
    // Every row is stored: nothing is pending.
    EXPECT_EQ(data().Tkm.state(), DataSetState::Browse);
    EXPECT_EQ(storedReadings(), (Rows{"5000|2026-06-14|2", "4000|2026-06-13|1", "|2026-06-15|1",
                                      "|2026-06-15|2", "|2026-06-15|3"}));
    EXPECT_EQ(data().Tkm.indexName().toUpper(), "IKM_PK");
    // Newest day first: today's rows at the top, the first of them current.
    EXPECT_EQ(column(data().Tkm, "KM_BUS_ID"), (QStringList{"1", "2", "3", "2", "1"}));
    EXPECT_EQ(data().Tkm.currentRow(), 0);
    EXPECT_EQ(current(), "2026-06-15|1");
    EXPECT_TRUE(data().Tbus.eof());

    // As after a crash: a new data module over the files finds all three.
    reopen();
    EXPECT_EQ(storedReadings().size(), 5u);
    // A later call the same day makes nothing, and stands on the day's first
    // row again, whichever reading was current.
    data().Tkm.last();
    EXPECT_EQ(makeDayReadings(data(), kMonday), 0);
    EXPECT_EQ(storedReadings().size(), 5u);
    EXPECT_EQ(current(), "2026-06-15|1");
}

TEST_F(DayReadingsTest, AnyReadingOfTheDayStopsItAndWithoutBusesNothingIsMade) {
    // No bus: nothing, and the current reading stays.
    addRow(data().Tkm, {{"KM_DATE", kMonday.addDays(-1)}, {"KM_BUS_ID", 9}, {"KM_KM", 10}});
    EXPECT_EQ(makeDayReadings(data(), kMonday), 0);
    EXPECT_EQ(storedReadings(), Rows{"10|2026-06-14|9"});
    EXPECT_EQ(current(), "2026-06-14|9");
    // One reading of the day, of another bus: the day's rows count as made.
    addBuses(2);
    addRow(data().Tkm, {{"KM_DATE", kMonday}, {"KM_BUS_ID", 9}, {"KM_KM", 20}});
    data().Tkm.last();
    EXPECT_EQ(makeDayReadings(data(), kMonday), 0);
    EXPECT_EQ(storedReadings().size(), 2u);
    EXPECT_EQ(current(), "2026-06-15|9");
    // The next day, both buses get their rows.
    EXPECT_EQ(makeDayReadings(data(), kMonday.addDays(1)), 2);
    EXPECT_EQ(current(), "2026-06-16|1");
}

TEST_F(DayReadingsTest, AClosedTableMakesNothing) {
    addBuses(2);
    data().Tkm.close();
    EXPECT_EQ(errorOf([&] { makeDayReadings(data(), kMonday); }),
              "Tkm: Impossible d'effectuer cette opération sur un ensemble de données fermé");
    data().Tkm.open();
    data().Tbus.close();
    EXPECT_FALSE(errorOf([&] { makeDayReadings(data(), kMonday); }).isEmpty());
    EXPECT_TRUE(storedReadings().empty());
}

}  // namespace
}  // namespace corvanel::test
