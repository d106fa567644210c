// A write cut short at any point (the later writes of an operation lost, as
// when the process is killed) leaves a table that either opens with an index
// matching it and every earlier record intact, or is refused with a message
// that names the index file and points to the reindex command; after a
// reindex it opens and matches.
#include <gtest/gtest.h>

#include <functional>

#include "IndexTestUtil.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/MdxFormat.h"

using namespace dbase;
using namespace indextest;

namespace {

const std::string kPath = "d/t_km.DBF";
const std::string kMdx = "d/t_km.MDX";
const std::vector<TagDef> kTags = {{"IKM_PK", kKmKey}, {"IBUS", "KM_BUS_ID", true}};

void seed(MemEnv& env, int rows) {
    seedReadings(env, kPath, rows, kTags);
}

void copyFiles(MemEnv& from, MemEnv& to) {
    for (const char* f : {"d/t_km.DBF", "d/t_km.MDX"}) to.bytes(f) = from.bytes(f);
}

using Op = std::function<void(Table&)>;

struct Outcome {
    int opened = 0;
    int refused = 0;
};

// Runs op with writes failing after n successful ones, for every n until the
// operation completes, and checks what the next open finds.
Outcome crashEverywhere(const Op& op) {
    MemEnv base;
    seed(base, 250);
    auto before = DbfTable::open(base, kPath, Access::ReadOnly);
    const uint32_t oldCount = before->recordCount();
    std::vector<std::vector<uint8_t>> oldRecords;
    for (uint32_t r = 1; r <= oldCount; ++r)
        oldRecords.emplace_back(before->record(r), before->record(r) + before->recordLength());
    Outcome out;
    for (long n = 0;; ++n) {
        MemEnv env;
        copyFiles(base, env);
        bool completed = false;
        {
            auto t = Table::open(env, kPath, Access::ReadWrite);
            t->tag("IKM_PK")->size();  // orders loaded: they must not hide anything
            env.failWritesAfter(n);
            try {
                op(*t);
                completed = true;
            } catch (const Error&) {
            }
            env.failWritesAfter(-1);
        }
        SCOPED_TRACE("writes allowed: " + std::to_string(n));
        try {
            auto t = Table::open(env, kPath, Access::ReadWrite);
            ++out.opened;
            auto problems = indexProblems(env, kPath);
            EXPECT_TRUE(problems.empty()) << joined(problems);
            // Every record that was there before is intact, except the one
            // the operation rewrote (old or new image, never a mix).
            for (uint32_t r = 1; r <= oldCount && r <= t->recordCount(); ++r) {
                const uint8_t* now = t->dbf().record(r);
                if (r == 7) continue;
                EXPECT_TRUE(
                    std::equal(oldRecords[r - 1].begin() + 1, oldRecords[r - 1].end(), now + 1))
                    << "record " << r;
            }
        } catch (const Error& e) {
            ++out.refused;
            std::string msg = e.what();
            EXPECT_NE(msg.find(kMdx), std::string::npos) << msg;
            EXPECT_NE(msg.find("corvanel-data reindex"), std::string::npos) << msg;
            buildProductionIndex(env, kPath, kTags);
            auto t = Table::open(env, kPath, Access::ReadWrite);
            EXPECT_INDEX_OK(env, kPath);
            EXPECT_EQ(t->tag("IKM_PK")->size(), t->recordCount());
        }
        if (completed) break;
        if (n > 1000) {
            ADD_FAILURE() << "operation never completes";
            break;
        }
    }
    return out;
}

}  // namespace

TEST(Crash, AppendCutShortAnywhere) {
    Outcome o = crashEverywhere([](Table& t) {
        for (int b = 1; b <= 30; ++b) t.append(reading(t, 1, Date{2026, 3, 1}, b));
    });
    EXPECT_GT(o.refused, 0);  // some cuts leave an index behind its table, and are caught
    EXPECT_GT(o.opened, 0);
}

TEST(Crash, KeyChangeCutShortAnywhere) {
    Outcome o = crashEverywhere([](Table& t) {
        RecordImage img = t.image(7);
        t.set(img, 1, Date{2027, 1, 1});
        t.set(img, 2, 99.0);
        t.update(7, img);
    });
    EXPECT_GT(o.refused, 0);
}

TEST(Crash, DeleteAndZapCutShortAnywhere) {
    crashEverywhere([](Table& t) { t.remove(7); });
    Outcome o = crashEverywhere([](Table& t) { t.zap(); });
    EXPECT_GT(o.opened, 0);
}

TEST(Crash, TableChangedWithoutItsIndexIsRefused) {
    MemEnv env;
    seed(env, 100);
    {
        // Another program appends to the table file and leaves the index.
        auto raw = DbfTable::open(env, kPath, Access::ReadWrite);
        std::vector<uint8_t> r = raw->blankRecord();
        raw->encode(r, 2, 5.0);
        raw->appendRecord(r.data());
    }
    try {
        Table::open(env, kPath, Access::ReadOnly);
        FAIL() << "index behind its table was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Corrupt);
        EXPECT_NE(std::string(e.what()).find("t_km.MDX"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("corvanel-data reindex"), std::string::npos);
    }
    buildProductionIndex(env, kPath, kTags);
    EXPECT_EQ(Table::open(env, kPath, Access::ReadOnly)->tag("IBUS")->size(), 101u);
}

TEST(Crash, MatchingIndexWithAStaleStampIsCheckedAndAccepted) {
    MemEnv env;
    seed(env, 100);
    {
        auto t = Table::open(env, kPath, Access::ReadWrite);
        t->append(reading(*t, 1, Date{2026, 5, 1}, 3));
    }
    // Another engine kept both files in step but not our stamp.
    auto& mdx = env.bytes(kMdx);
    dbf::put32(&mdx[mdx::kOffStampRecords], 100);
    auto t = Table::open(env, kPath, Access::ReadWrite);
    EXPECT_EQ(t->tag("IKM_PK")->size(), 101u);
    EXPECT_EQ(dbf::get32(&env.bytes(kMdx)[mdx::kOffStampRecords]), 101u);  // stamped again
    // A write marked as under way but complete in fact: accepted as well.
    env.bytes(kMdx)[mdx::kOffStampState] = mdx::kStampWriting;
    t.reset();
    EXPECT_NO_THROW(Table::open(env, kPath, Access::ReadOnly));
}
