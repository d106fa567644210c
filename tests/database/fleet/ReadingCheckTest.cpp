// The check of an odometer reading against the bus's previous reading, over
// real files: which reading is the previous one, and which values are
// flagged.
#include <gtest/gtest.h>

#include "database/DataFixture.h"
#include "database/fleet/ReadingCheck.h"

namespace corvanel::test {
namespace {

// A fixed "today", so every case and reading date is the same on whatever day the test runs.
const QDate kToday(2026, 12, 16);

// Fills Tkm with readings for buses 1, 2, 3, 9 and 10, then selects the ikm_pk order and moves to
// the first row. The first test expects the cursor to still be on that row after every search.
class ReadingCheckTest : public DataFixture {
  protected:
    void SetUp() override {
        DataFixture::SetUp();
        TTable& km = data().Tkm;
        km.open();
        // Out of day order on purpose: the tag orders them.
        const struct {
            int bus;
            QDate day;
            QVariant km;
        } readings[] = {
            {1, QDate(2026, 12, 10), 100000},
            {3, QDate(2026, 12, 15), 50000},
            {1, QDate(2026, 12, 15), QVariant()},  // a day without kilometres
            {1, QDate(2026, 12, 14), 101000},
            {10, QDate(2026, 12, 15), 7000},
            {9, QDate(2026, 12, 15), 9000},
            {2, kToday, QVariant()},
            {1, kToday, QVariant()},
            {3, kToday, QVariant()},
            {9, QDate(2026, 12, 1), 8000},
            {10, QDate(2025, 1, 2), 6000},
        };
        for (const auto& r : readings)
            addRow(km, {{"KM_BUS_ID", r.bus}, {"KM_DATE", r.day}, {"KM_KM", r.km}});
        // The order is chosen only after all rows are added. Without it, findPreviousReading finds
        // nothing, as the second test shows.
        km.setIndexName(QStringLiteral("ikm_pk"));
        km.first();
    }
};

TEST_F(ReadingCheckTest, FindsThePreviousReadingAndFlagsWhatCannotBeRight) {
    using P = PreviousReading;
    const struct {
        const char* what;
        int bus;
        QDate day;
        double typed;
        // nullopt when no reading is strictly before the asked day. A reading on that same day
        // does not count, as in the "same day only" case.
        std::optional<P> previous;
        ReadingDoubt doubt;
    } cases[] = {
        {"lower", 3, kToday, 49999, P{QDate(2026, 12, 15), 50000}, ReadingDoubt::Lower},
        {"too high", 3, kToday, 52001, P{QDate(2026, 12, 15), 50000}, ReadingDoubt::TooHigh},
        {"at the daily limit", 3, kToday, 52000, P{QDate(2026, 12, 15), 50000}, ReadingDoubt::None},
        {"fine", 3, kToday, 50000, P{QDate(2026, 12, 15), 50000}, ReadingDoubt::None},
        {"no previous reading", 2, kToday, 1, std::nullopt, ReadingDoubt::None},
        {"same day only", 3, QDate(2026, 12, 15), 1, std::nullopt, ReadingDoubt::None},
        // The 15th has a row without kilometres: the 14th is the previous
        // reading, two days before, so up to 4000 km more is fine.
        {"day without km in between, fine", 1, kToday, 105000, P{QDate(2026, 12, 14), 101000},
         ReadingDoubt::None},
        {"day without km in between, too high", 1, kToday, 105001, P{QDate(2026, 12, 14), 101000},
         ReadingDoubt::TooHigh},
        {"an earlier day asked", 1, QDate(2026, 12, 14), 99000, P{QDate(2026, 12, 10), 100000},
         ReadingDoubt::Lower},
        {"buses 9 and 10 apart", 9, kToday, 9100, P{QDate(2026, 12, 15), 9000}, ReadingDoubt::None},
        {"bus 10 apart from bus 9", 10, kToday, 9000, P{QDate(2026, 12, 15), 7000},
         ReadingDoubt::None},
        {"a long gap: 14 days at 2000 km", 9, QDate(2026, 12, 15), 36000,
         P{QDate(2026, 12, 1), 8000}, ReadingDoubt::None},
        {"the oldest reading", 10, QDate(2026, 12, 15), 6000, P{QDate(2025, 1, 2), 6000},
         ReadingDoubt::None},
        {"before the oldest reading", 10, QDate(2025, 1, 2), 6000, std::nullopt,
         ReadingDoubt::None},
        {"a bus without readings", 7, kToday, 6000, std::nullopt, ReadingDoubt::None},
    };
    const TTable& km = data().Tkm;
    // judgeReading is given what the search returned, not the expected reading, so a wrong search
    // fails both expectations. Example "a long gap": from the 1st to the 15th is 14 days; 8000 +
    // 14 × 2000 = 36000 is still accepted.
    for (const auto& c : cases) {
        const std::optional<P> previous = findPreviousReading(km, c.bus, c.day);
        EXPECT_EQ(previous, c.previous) << c.what;
        EXPECT_EQ(judgeReading(c.typed, c.day, previous), c.doubt) << c.what;
    }
    // The search must leave the cursor on the row SetUp chose.
    EXPECT_EQ(km.currentRow(), 0) << "the cursor did not move";
}

TEST_F(ReadingCheckTest, PendingRowsFiltersAndOtherOrders) {
    TTable& km = data().Tkm;
    const std::optional<PreviousReading> bus3{{QDate(2026, 12, 15), 50000}};
    // A new row not stored yet is not a reading, wherever it stands.
    km.append();
    km.fieldByName("KM_BUS_ID").setAsInteger(3);
    km.fieldByName("KM_DATE").setAsDate(QDate(2026, 12, 15));
    km.fieldByName("KM_KM").setAsFloat(1);
    EXPECT_EQ(findPreviousReading(km, 3, kToday), bus3);
    km.cancel();
    km.first();
    // The same holds for a row inserted before the first one, and another bus's search is not
    // disturbed by it.
    km.insert();
    EXPECT_EQ(findPreviousReading(km, 3, kToday), bus3);
    EXPECT_EQ(findPreviousReading(km, 1, kToday), (PreviousReading{QDate(2026, 12, 14), 101000}));
    km.cancel();
    // Without the readings' order the previous reading cannot be told.
    km.setFilter(QStringLiteral("km_bus_id =3"));
    km.setFiltered(true);
    EXPECT_EQ(findPreviousReading(km, 3, kToday), std::nullopt);
    km.setFiltered(false);
    km.setIndexName(QString());
    EXPECT_EQ(findPreviousReading(km, 3, kToday), std::nullopt);
    // The order name matches in upper case too.
    km.setIndexName(QStringLiteral("IKM_PK"));
    EXPECT_EQ(findPreviousReading(km, 3, kToday), bus3);
    // A null day has no previous reading.
    EXPECT_EQ(findPreviousReading(km, 3, QDate()), std::nullopt);
    km.close();
    // A closed table answers nullopt.
    EXPECT_EQ(findPreviousReading(km, 3, kToday), std::nullopt);
}

// The expected text uses a narrow no-break space between thousand groups, a decimal comma only
// when there is a fraction, the day without a leading zero and the month with two digits.
TEST_F(ReadingCheckTest, TheTooltipNamesThePreviousReadingInFrench) {
    const QString nnbsp(QChar(0x202F));
    EXPECT_EQ(previousReadingText({QDate(2026, 12, 16), 245300}, conv_),
              "Relevé précédent : 245" + nnbsp + "300 km le 16/12/2026");
    EXPECT_EQ(previousReadingText({QDate(2026, 1, 2), 1234567.5}, conv_),
              "Relevé précédent : 1" + nnbsp + "234" + nnbsp + "567,5 km le 2/01/2026");
    EXPECT_EQ(previousReadingText({QDate(2026, 1, 2), 999}, conv_),
              "Relevé précédent : 999 km le 2/01/2026");
}

}  // namespace
}  // namespace corvanel::test
