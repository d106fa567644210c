// The daily copies' names and the pruning rule, with a fixed clock; the
// stamp that tells a copy read while nothing was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "database/backup/Backup.h"
#include "database/backup/DailyCopy.h"
#include "support/TempDir.h"
#include "tests/database/backup/BackupFixture.h"

namespace corvanel::backup {
namespace {

using namespace corvanel::backup::test;

std::string copyOf(const dbase::Date& d, int hhmm = 830) {
    char name[64];
    std::snprintf(name, sizeof name, "corvanel-%04d-%02d-%02d-%04d.zip", d.year, d.month, d.day,
                  hhmm);
    return name;
}

dbase::Date plusDays(const dbase::Date& d, int days) {
    return dbase::Date::fromJulianDay(d.julianDay() + days);
}

TEST(DailyCopy, NamesAreReadBack) {
    EXPECT_EQ(archiveDay(defaultArchiveName(1797654600)), localDay(1797654600));
    EXPECT_EQ(archiveDay("corvanel-2026-02-28-2359.zip"), (dbase::Date{2026, 2, 28}));
    for (const char* other : {"corvanel-2026-02-30-0800.zip", "corvanel-2026-02-28-2460.zip",
                              "corvanel-2026-02-28-0800.zip.en-cours", "copie.zip",
                              "corvanel-2026-2-28-0800.zip", "xcorvanel-2026-02-28-0800.zip"})
        EXPECT_FALSE(archiveDay(other)) << other;
}

TEST(DailyCopy, KeepsTwoWeeksThenOnePerMonthForAYear) {
    // A copy every day (two on some days) for two years up to today.
    const dbase::Date today{2026, 12, 18};
    std::vector<std::string> names = {"notes.txt", "copie-manuelle.zip"};
    for (int back = 0; back < 730; ++back) {
        names.push_back(copyOf(plusDays(today, -back)));
        if (back % 10 == 0) names.push_back(copyOf(plusDays(today, -back), 1745));
    }
    const std::vector<std::string> drop = archivesToPrune(names, today);
    const std::set<std::string> dropped(drop.begin(), drop.end());
    std::set<std::string> kept;
    for (const std::string& n : names)
        if (!dropped.count(n)) kept.insert(n);

    // Other files stay; every copy of the last 14 days stays.
    EXPECT_TRUE(kept.count("notes.txt") && kept.count("copie-manuelle.zip"));
    for (int back = 0; back < 14; ++back) EXPECT_TRUE(kept.count(copyOf(plusDays(today, -back))));
    EXPECT_TRUE(kept.count(copyOf(today, 1745)));
    EXPECT_TRUE(dropped.count(copyOf(plusDays(today, -14))));
    // Beyond: the first of each month, from January 2026 to December 2026
    // (the month of today counts among the twelve), and nothing older.
    std::set<std::string> older;
    for (const std::string& n : kept)
        if (archiveDay(n) && archiveDay(n)->julianDay() < today.julianDay() - 13) older.insert(n);
    std::set<std::string> firsts;
    for (int m = 1; m <= 12; ++m) firsts.insert(copyOf({2026, m, 1}));
    EXPECT_EQ(older, firsts);
    // The rule applied again the next day drops nothing it kept except what
    // left the window: it is stable.
    std::vector<std::string> left(kept.begin(), kept.end());
    EXPECT_TRUE(archivesToPrune(left, today).empty());
    const std::vector<std::string> nextDay = archivesToPrune(left, plusDays(today, 1));
    EXPECT_EQ(nextDay, (std::vector<std::string>{copyOf(plusDays(today, -13))}));
}

TEST(DailyCopy, AFirstCopyOfAMonthTakenLateStillCounts) {
    // Copies only on the 20th of each month: each is its month's first.
    const dbase::Date today{2026, 12, 18};
    std::vector<std::string> names;
    for (int m = 1; m <= 12; ++m) names.push_back(copyOf({2025, m, 20}));
    for (int m = 1; m <= 11; ++m) names.push_back(copyOf({2026, m, 20}));
    const std::vector<std::string> drop = archivesToPrune(names, today);
    std::vector<std::string> expected;
    for (int m = 1; m <= 12; ++m) expected.push_back(copyOf({2025, m, 20}));
    EXPECT_EQ(drop, expected);
}

TEST(DailyCopy, TheStampChangesWithAnyWrite) {
    corvanel::test::TempDir tmp("stamp");
    createDemo(dbase::Env::posix(), (tmp / "data").string(), smallFleet());
    const FolderStamp before = stampFolder((tmp / "data").string());
    EXPECT_EQ(before.files.size(), dataSetFiles().size());
    EXPECT_EQ(stampFolder((tmp / "data").string()), before);
    // One byte rewritten in place, the size unchanged.
    auto f = dbase::Env::posix().open((tmp / "data" / before.files[3]).string(),
                                      dbase::Access::ReadWrite);
    uint8_t b = 0;
    f->read(0, &b, 1);
    f->write(0, &b, 1);
    EXPECT_NE(stampFolder((tmp / "data").string()), before);
}

}  // namespace
}  // namespace corvanel::backup
