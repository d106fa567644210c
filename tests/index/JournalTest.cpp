// The rollback journal under one table: a change is invisible on the disk
// until its commit, whole after it, and gone entirely after a failure or a
// crash at any of its writes and flushes until it is marked stored; a
// journal cut short, or marked stored, is thrown away.
#include <gtest/gtest.h>

#include "IndexTestUtil.h"
#include "database/dbase/Dates.h"
#include "database/dbase/Journal.h"

using namespace dbase;
using namespace indextest;

namespace {

const std::string kDir = "d";
const std::string kPath = "d/t_km.DBF";
const std::string kJournal = "d/corvanel.journal";
const std::vector<TagDef> kTags = {{"IKM_PK", kKmKey}, {"IBUS", "KM_BUS_ID", true}};

void seed(MemEnv& env, int rows) {
    seedReadings(env, kPath, rows, kTags);
}

RecordImage reading(const Table& t, double km, int bus) {
    RecordImage img = t.blank();
    t.set(img, 0, km);
    t.set(img, 1, Date{2026, 3, 1});
    t.set(img, 2, double(bus));
    return img;
}

std::map<std::string, std::vector<uint8_t>> files(MemEnv& env) {
    return {{"dbf", env.bytes(kPath)}, {"mdx", env.bytes("d/t_km.MDX")}};
}

TEST(Journal, AChangeReachesTheFilesOnlyAtItsCommit) {
    MemEnv mem;
    seed(mem, 100);
    const auto before = files(mem);
    JournalEnv env(mem, kDir);
    auto t = Table::open(env, kPath, Access::ReadWrite);
    env.beginChange();
    for (int b = 1; b <= 40; ++b) t->append(reading(*t, b, b + 100));
    // The table reads its own change; the disk does not have it yet.
    EXPECT_EQ(t->recordCount(), 140u);
    EXPECT_EQ(t->tag("IKM_PK")->size(), 140u);
    EXPECT_EQ(files(mem), before);
    env.commitChange();
    EXPECT_FALSE(mem.exists(kJournal));
    EXPECT_INDEX_OK(mem, kPath);
    EXPECT_EQ(Table::open(mem, kPath, Access::ReadOnly)->recordCount(), 140u);
}

TEST(Journal, AFullDiskRollsTheChangeBackAndLeavesNothingBehind) {
    MemEnv mem;
    seed(mem, 100);
    const auto before = files(mem);
    JournalEnv env(mem, kDir);
    auto t = Table::open(env, kPath, Access::ReadWrite);
    mem.setDiskFull(true);
    try {
        t->append(reading(*t, 1, 5));
        FAIL() << "a full disk went unnoticed";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Io);
        EXPECT_NE(std::string(e.what()).find("disque plein"), std::string::npos) << e.what();
    }
    mem.setDiskFull(false);
    // Not a byte changed, not even past the last record; no journal left.
    EXPECT_EQ(files(mem), before);
    EXPECT_FALSE(mem.exists(kJournal));
    // A table opened again writes as before.
    t = Table::open(env, kPath, Access::ReadWrite);
    t->append(reading(*t, 2, 6));
    EXPECT_INDEX_OK(mem, kPath);
}

TEST(Journal, ChangesNestAndANestedFailureAbandonsTheWhole) {
    MemEnv mem;
    seed(mem, 50);
    const auto before = files(mem);
    JournalEnv env(mem, kDir);
    auto t = Table::open(env, kPath, Access::ReadWrite);
    {
        ChangeScope outer(env);
        t->append(reading(*t, 1, 1));
        {
            ChangeScope inner(env);  // rolled back: the outer change is doomed
        }
        EXPECT_THROW(outer.commit(), Error);
    }
    EXPECT_EQ(files(mem), before);
}

TEST(Journal, AJournalCutShortIsThrownAwayAndASoundOnePlayedBack) {
    // A change dies after each of its operations in turn; what the next
    // opening finds is the table before the change, or after it.
    MemEnv base;
    seed(base, 300);
    const auto before = files(base);
    std::map<std::string, std::vector<uint8_t>> after;
    long total = 0;
    auto change = [](Env& env, Table& t) {
        ChangeScope c(env);
        RecordImage img = t.image(7);
        t.set(img, 2, 99.0);
        t.update(7, img);
        for (int b = 1; b <= 30; ++b) t.append(reading(t, b, b + 40));
        c.commit();
    };
    {
        MemEnv mem;
        mem.bytes(kPath) = base.bytes(kPath);
        mem.bytes("d/t_km.MDX") = base.bytes("d/t_km.MDX");
        JournalEnv env(mem, kDir);
        auto t = Table::open(env, kPath, Access::ReadWrite);
        const long start = mem.operations();
        change(env, *t);
        total = mem.operations() - start;
        after = files(mem);
    }
    int played = 0, discarded = 0;
    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("dies after operation " + std::to_string(k));
        MemEnv mem;
        mem.bytes(kPath) = base.bytes(kPath);
        mem.bytes("d/t_km.MDX") = base.bytes("d/t_km.MDX");
        bool confirmed = false;
        {
            JournalEnv env(mem, kDir);
            auto t = Table::open(env, kPath, Access::ReadWrite);
            mem.crashAfter(k);
            try {
                change(env, *t);
                confirmed = true;
            } catch (const Error&) {
            }
            mem.crashAfter(-1);
        }
        // Only the last operation, the removal of a journal already marked
        // stored, fails without undoing the change.
        EXPECT_EQ(confirmed, k == total - 1);
        const bool journal = mem.exists(kJournal);
        const bool complete = journal && JournalEnv::recover(mem, kDir);
        played += complete;
        discarded += journal && !complete;
        EXPECT_FALSE(mem.exists(kJournal));
        const auto now = files(mem);
        EXPECT_TRUE(now == before || now == after);
        if (confirmed) {
            EXPECT_EQ(now, after);
        }
        EXPECT_INDEX_OK(mem, kPath);
    }
    EXPECT_GT(played, 0);     // died while writing the data files
    EXPECT_GT(discarded, 0);  // died while writing the journal
}

}  // namespace
