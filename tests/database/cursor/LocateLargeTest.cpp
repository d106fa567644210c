// Searches on a table large enough for every search strategy of the cursor
// (seek on the current tag, a look at the top of the order, candidate sets
// small and large, a filtered view) to give the row a plain scan of the
// visible order gives, before and after writes.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "database/dbase/DbfTable.h"
#include "support/ScriptedBoxes.h"

namespace corvanel::test {
namespace {

constexpr int kDays = 240;
constexpr int kBuses = 300;
const QDate kFirstDay(2025, 1, 1);

class LocateLargeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tmp_ = new QTemporaryDir;
        dir_ = tmp_->path().toStdString() + "/data";
        dbase::Env& env = dbase::Env::posix();
        createTablesWithoutIndexes(env, dir_);
        {
            auto dbf = dbase::DbfTable::open(env, dir_ + "/t_km.DBF", dbase::Access::ReadWrite);
            const int fKm = dbf->fieldIndex("KM_KM"), fDate = dbf->fieldIndex("KM_DATE"),
                      fBus = dbf->fieldIndex("KM_BUS_ID");
            std::vector<uint8_t> all;
            uint32_t n = 0;
            for (int d = 0; d < kDays; ++d) {
                const QDate day = kFirstDay.addDays(d);
                for (int b = 1; b <= kBuses; ++b) {
                    if (b == kBuses && d >= 10) continue;  // the last bus: ten old days only
                    std::vector<uint8_t> rec = dbf->blankRecord();
                    if ((b + d) % 17 != 0) dbf->encode(rec, fKm, double(b * 1000 + d));
                    dbf->encode(rec, fDate, dbase::Date{day.year(), day.month(), day.day()});
                    dbf->encode(rec, fBus, double(b));
                    all.insert(all.end(), rec.begin(), rec.end());
                    ++n;
                }
            }
            dbf->appendRecords(all.data(), n);
        }
        buildIndexes(env, dir_);
    }
    static void TearDownTestSuite() { delete tmp_; }

    void SetUp() override {
        // Each test works on its own copy: the searches below write.
        ASSERT_TRUE(work_.isValid());
        const std::string mine = work_.path().toStdString() + "/data";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(mine)));
        for (const std::string& file : dataSetFiles())
            ASSERT_TRUE(QFile::copy(QString::fromStdString(dir_ + "/" + file),
                                    QString::fromStdString(mine + "/" + file)));
        data_ = std::make_unique<Tdata>(dbase::Env::posix(), mine, boxes_, conv_);
        data_->Tkm.open();
    }

    // The first visible row whose fields equal the values, by a plain scan;
    // -1 when none.
    int scan(const QStringList& fields, const QVariantList& values) {
        TTable& km = data_->Tkm;
        for (int r = 0; r < km.rowCount(); ++r) {
            bool all = true;
            for (qsizetype i = 0; i < fields.size() && all; ++i)
                all = km.fieldByName(fields[i]).valueAt(r) == values[i];
            if (all) return r;
        }
        return -1;
    }
    // Locates and checks against the scan; returns the row found or -1.
    int check(const QString& fields, const QVariantList& values) {
        TTable& km = data_->Tkm;
        const int before = km.currentRow();
        const int expected = scan(fields.split(u';'), values);
        const bool found = km.locate(fields, values);
        EXPECT_EQ(found, expected >= 0) << fields.toStdString();
        EXPECT_EQ(km.currentRow(), found ? expected : before) << fields.toStdString();
        return found ? expected : -1;
    }

    static QTemporaryDir* tmp_;
    static std::string dir_;
    QTemporaryDir work_;
    ScriptedBoxes boxes_;
    Conversions conv_{QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)};
    std::unique_ptr<Tdata> data_;
};

QTemporaryDir* LocateLargeTest::tmp_ = nullptr;
std::string LocateLargeTest::dir_;

QVariant day(int d) {
    return kFirstDay.addDays(d);
}

TEST_F(LocateLargeTest, SearchesAgreeWithAScanOfTheOrder) {
    TTable& km = data_->Tkm;
    ASSERT_GT(km.rowCount(), 65536);
    EXPECT_EQ(check("KM_BUS_ID", {5.0}), 4) << "among the newest day's rows";
    // Its newest reading (day 9) comes after every other bus's days 239..10.
    EXPECT_EQ(check("KM_BUS_ID", {double(kBuses)}), (kDays - 10) * (kBuses - 1) + kBuses - 1);
    EXPECT_EQ(check("KM_BUS_ID", {7.0}), 6);
    EXPECT_EQ(check("KM_BUS_ID", {12345.0}), -1);
    EXPECT_GT(check("KM_KM", {double(200 * 1000 + 3)}), 60000) << "one row, deep down";
    EXPECT_EQ(check("KM_KM", {QVariant()}), scan({"KM_KM"}, {QVariant()}));
    EXPECT_GT(check("KM_DATE", {day(100)}), 30000) << "a day in the middle";
    check("KM_BUS_ID;KM_DATE", {17.0, day(3)});
    check("KM_DATE;KM_BUS_ID", {day(3), 400.0});
    check("KM_BUS_ID", {QStringLiteral("42")});
}

TEST_F(LocateLargeTest, SearchesFollowWrites) {
    TTable& km = data_->Tkm;
    TField& bus = km.fieldByName("KM_BUS_ID");
    // Build the lookup structures, then change what they index.
    check("KM_BUS_ID", {double(kBuses)});
    check("KM_DATE", {day(5)});
    km.edit();
    bus.setAsInteger(999);
    km.post();
    EXPECT_GE(check("KM_BUS_ID", {999.0}), 0);
    check("KM_BUS_ID", {double(kBuses)});
    km.deleteRecord();  // the last bus's first reading now
    check("KM_BUS_ID", {double(kBuses)});
    km.append();
    bus.setAsInteger(kBuses);
    km.fieldByName("KM_DATE").setAsDate(kFirstDay.addDays(kDays));
    km.post();
    EXPECT_EQ(check("KM_BUS_ID", {double(kBuses)}), 0) << "the newest row of all";
    check("KM_DATE", {day(5)});
}

TEST_F(LocateLargeTest, SearchesInAFilteredView) {
    TTable& km = data_->Tkm;
    km.setFilter(QStringLiteral("km_bus_id =7"));
    km.setFiltered(true);
    EXPECT_EQ(km.rowCount(), kDays);
    EXPECT_EQ(check("KM_DATE", {day(kDays - 1)}), 0);
    EXPECT_EQ(check("KM_DATE", {day(0)}), kDays - 1);
    EXPECT_EQ(check("KM_BUS_ID", {8.0}), -1) << "hidden by the filter";
    check("KM_KM", {double(7 * 1000 + 50)});
    km.setIndexName(QString());
    check("KM_DATE", {day(0)});
    EXPECT_EQ(km.currentRow(), 0);
}

}  // namespace
}  // namespace corvanel::test
