// A tag's order read from the index file only as far as it is asked for:
// what opening and the first rows read, positions far in, writes made while
// only the first rows are in memory, and deleted records known from the
// index's stamp or looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "IndexTestUtil.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxFormat.h"
#include "support/CountingEnv.h"

using namespace dbase;
using namespace indextest;

namespace {

// A MemEnv whose reads are counted.
class CountingEnv : public corvanel::test::CountingEnv {
  public:
    CountingEnv() : corvanel::test::CountingEnv(mem) {}
    MemEnv mem;
};

const std::string kDbf = "data/t_km.DBF";
const std::string kMdx = "data/t_km.MDX";

// 200 days of 60 buses: 12000 readings, far more than the first steps.
void makeFleetReadings(Env& env) {
    writeReadings(env, kDbf, 200, 60);
    buildProductionIndex(env, kDbf, {{"IKM_PK", kKmKey}});
}

}  // namespace

TEST(LazyOrder, OpeningAndTheFirstRowsReadOnlyTheStartOfTheTag) {
    CountingEnv env;
    makeFleetReadings(env);
    const uint64_t mdxSize = env.mem.bytes(kMdx).size();
    const uint64_t dbfSize = env.mem.bytes(kDbf).size();
    env.reset();

    auto t = Table::open(env, kDbf, Access::ReadOnly);
    const Tag* tag = t->tag("IKM_PK");
    // The size comes from the table's counts: nothing of the tree is read.
    EXPECT_EQ(tag->size(), 12000u);
    const uint64_t afterSize = env.bytesRead(kMdx);
    EXPECT_LT(afterSize, 8192u);
    // The newest day, bus 1 on top, read from the first leaves.
    EXPECT_EQ(t->get(tag->recnoAt(0), 1), FieldValue(Date{2026, 7, 19}));
    EXPECT_EQ(t->get(tag->recnoAt(0), 2), FieldValue(1.0));
    EXPECT_EQ(tag->recnoAt(59), 12000u);
    EXPECT_LT(env.bytesRead(kMdx), mdxSize / 8);
    // No record was looked at for deletion flags: the stamp says none.
    EXPECT_LT(env.bytesRead(kDbf), dbfSize / 8);

    // A position far in: the whole tag, and the same order as the model.
    EXPECT_EQ(tag->recnoAt(11999), 60u);
    expectOrder(*tag, modelOrder(*t));
}

TEST(LazyOrder, WritesWhileOnlyTheFirstRowsAreReadKeepTheOrder) {
    MemEnv env;
    makeFleetReadings(env);
    std::unique_ptr<Table> t;
    std::mt19937 rng(17);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        t.reset();
        t = Table::open(env, kDbf, Access::ReadWrite);
        const Tag* tag = t->tag("IKM_PK");
        ASSERT_EQ(tag->recnoAt(10), modelOrder(*t)[10]);  // a first step only
        // A new day on top, readings of days in the middle and at the end,
        // deletions and day changes on both sides of what is read so far.
        for (int b = 1; b <= 5; ++b) t->append(reading(*t, 1, Date{2026, 8, 1 + round}, b));
        t->append(reading(*t, 2, Date{2026, 3, 3}, 61));
        t->append(reading(*t, 3, Date{2025, 12, 1}, 62));
        for (int k = 0; k < 6; ++k) {
            // Among the rows read, or among the older days not read yet.
            t->remove(k % 2 == 0 ? tag->recnoAt(uint32_t(rng() % 300))
                                 : 1 + uint32_t(rng() % 6000));
            const uint32_t r = 1 + uint32_t(rng() % t->recordCount());
            RecordImage img = t->image(r);
            t->set(img, 1, Date{2026, 1, 1}.addDays(int(rng() % 230)));
            t->update(r, img);
        }
        // A deleted record brought back.
        for (uint32_t r = 1; r <= t->recordCount(); ++r)
            if (t->isDeleted(r)) {
                RecordImage back = t->image(r);
                back.bytes[0] = dbf::kLive;
                t->update(r, back);
                break;
            }
        expectOrder(*t->tag("IKM_PK"), modelOrder(*t));
        if (HasFatalFailure()) return;
        EXPECT_INDEX_OK(env, kDbf);
    }
    // Reopened, read-only: the stamp's count of deleted records gives the
    // same size, and the order skips them.
    std::vector<uint32_t> want = modelOrder(*t);
    t.reset();
    auto again = Table::open(env, kDbf, Access::ReadOnly);
    expectOrder(*again->tag("IKM_PK"), want);
}

TEST(LazyOrder, SearchesAndPositionsBeyondWhatIsReadLoadFurther) {
    MemEnv env;
    makeFleetReadings(env);
    auto t = Table::open(env, kDbf, Access::ReadOnly);
    const Tag* tag = t->tag("IKM_PK");
    const std::vector<uint32_t> want = modelOrder(*t);
    // The position of a record of the oldest day, then of one in the middle.
    EXPECT_EQ(tag->positionOf(1), uint32_t(want.size() - 60));
    auto t2 = Table::open(env, kDbf, Access::ReadOnly);
    const Tag* tag2 = t2->tag("IKM_PK");
    EXPECT_EQ(tag2->positionOf(want[700]), 700u);
    EXPECT_EQ(tag2->recnoAt(1500), want[1500]);
    EXPECT_EQ(tag2->positionOf(0), Tag::npos);
}

TEST(LazyOrder, DeletedRecordsAreSkippedWhateverTheStampSays) {
    MemEnv env;
    makeFleetReadings(env);
    {
        auto t = Table::open(env, kDbf, Access::ReadWrite);
        t->remove(11999);  // the newest day's bus 59
        t->remove(3);
    }
    std::vector<uint8_t>& mdx = env.bytes(kMdx);
    std::vector<uint8_t>& dbf = env.bytes(kDbf);
    EXPECT_EQ(mdx[mdx::kOffStampDeletedKnown], 1);
    EXPECT_EQ(dbf::get32(&mdx[mdx::kOffStampDeleted]), 2u);

    struct Case {
        const char* what;
        bool forgetCount;  // a stamp written before it counted deleted records
        bool laterDay;     // another program deleted a record on a later day
    };
    for (const Case& c :
         {Case{"count in the stamp", false, false}, Case{"stamp without a count", true, false},
          Case{"table written on a later day", false, true}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> savedMdx = mdx, savedDbf = dbf;
        if (c.forgetCount) mdx[mdx::kOffStampDeletedKnown] = 0;
        uint32_t extra = 0;
        if (c.laterDay) {
            const uint32_t header = dbf::get16(&dbf[8]);
            const uint32_t length = dbf::get16(&dbf[10]);
            extra = 11998;
            dbf[header + size_t(extra - 1) * length] = dbf::kDeleted;
            dbf[1] = static_cast<uint8_t>(mdx[mdx::kOffUpdated] + 1);  // next year
        }
        auto t = Table::open(env, kDbf, Access::ReadOnly);
        const Tag* tag = t->tag("IKM_PK");
        EXPECT_EQ(tag->size(), extra ? 11997u : 11998u);
        EXPECT_EQ(tag->positionOf(11999), Tag::npos);
        if (extra) {
            EXPECT_EQ(tag->positionOf(extra), Tag::npos);
        }
        expectOrder(*tag, modelOrder(*t));
        t.reset();
        mdx = savedMdx;
        dbf = savedDbf;
    }
}

TEST(LazyOrder, ADayIsFoundByTheLeadingPartOfTheKey) {
    CountingEnv env;
    makeFleetReadings(env);
    const uint64_t mdxSize = env.mem.bytes(kMdx).size();
    env.reset();
    auto t = Table::open(env, kDbf, Access::ReadOnly);
    const Tag* tag = t->tag("IKM_PK");
    EXPECT_EQ(tag->leadingField(), 1);  // KM_DATE
    // A day after the last one: an empty range at the top, read from the
    // first leaves only.
    EXPECT_EQ(tag->leadingRange(FieldValue(Date{2026, 12, 17})),
              (std::pair<uint32_t, uint32_t>{0, 0}));
    EXPECT_LT(env.bytesRead(kMdx), mdxSize / 8);
    // The newest day, a day in the middle, the oldest day, a day before it.
    using Range = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(tag->leadingRange(FieldValue(Date{2026, 7, 19})), (Range{0, 60}));
    EXPECT_EQ(tag->leadingRange(FieldValue(Date{2026, 7, 9})), (Range{600, 660}));
    EXPECT_EQ(tag->leadingRange(FieldValue(Date{2026, 1, 1})), (Range{11940, 12000}));
    EXPECT_EQ(tag->leadingRange(FieldValue(Date{2025, 12, 31})), (Range{12000, 12000}));
    // A value the field cannot hold, and a tag keyed on one field whole.
    EXPECT_THROW(tag->leadingRange(FieldValue(std::string("x"))), Error);
}

TEST(LazyOrder, ABusIsFollowedFromDayToDayThroughTheIndex) {
    CountingEnv env;
    writeReadings(env, kDbf, 200, 60);
    const Date first{2026, 1, 1};
    {
        auto t = Table::open(env, kDbf, Access::ReadWrite);
        t->remove(7);                                       // bus 7 on the first day
        t->remove(100 * 60 + 7);                            // and on day 100
        t->append(reading(*t, 1, first.addDays(150), 7));   // a second reading that day
        t->append(reading(*t, 2, first.addDays(300), 70));  // a day without bus 7
        t->append(reading(*t, 3, first.addDays(400), 7));   // a day of bus 7 alone
        t->append(reading(*t, 4, first.addDays(401), 6));
    }
    buildProductionIndex(
        env, kDbf, {{"IKM_PK", kKmKey}, {"IKM_DESC", kKmKey, true}, {"IKM_BUS", "KM_BUS_ID"}});
    auto t = Table::open(env, kDbf, Access::ReadOnly);
    auto follow = [&](const char* tag, int bus, size_t stopAfter) {
        std::vector<uint8_t> probe = t->dbf().blankRecord();
        t->dbf().encode(probe, 2, double(bus));
        std::vector<uint32_t> seen;
        t->tag(tag)->forEachWithRest(probe.data(), [&](uint32_t recno) {
            seen.push_back(recno);
            return seen.size() < stopAfter;
        });
        return seen;
    };
    // What the tags hold for a bus, computed from the records: newest day
    // first (oldest first on the descending tag), equal keys by record.
    auto expected = [&](int bus, bool descending) {
        std::vector<std::pair<int64_t, uint32_t>> v;
        for (uint32_t r = 1; r <= t->recordCount(); ++r)
            if (!t->isDeleted(r) && std::get<double>(t->get(r, 2)) == bus) {
                const int64_t day = std::get<Date>(t->get(r, 1)).julianDay();
                v.emplace_back(descending ? day : -day, r);
            }
        std::sort(v.begin(), v.end());
        std::vector<uint32_t> out;
        for (const auto& e : v) out.push_back(e.second);
        return out;
    };
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        const char* tag = descending ? "IKM_DESC" : "IKM_PK";
        for (const int bus : {7, 70, 6, 1, 60}) {
            const std::vector<uint32_t> want = expected(bus, descending);
            EXPECT_EQ(follow(tag, bus, SIZE_MAX), want) << "bus " << bus;
        }
        const std::vector<uint32_t> bus7 = expected(7, descending);
        EXPECT_EQ(bus7.size(), 200u);  // 2 deleted, 2 added
        EXPECT_EQ(follow(tag, 61, SIZE_MAX), std::vector<uint32_t>{}) << "a bus without reading";
        EXPECT_EQ(follow(tag, 7, 3), std::vector<uint32_t>(bus7.begin(), bus7.begin() + 3));
    }
    // A key without a day ahead of the bus.
    EXPECT_THROW(follow("IKM_BUS", 7, SIZE_MAX), Error);
}

TEST(LazyOrder, LeadingFieldOfKeyExpressions) {
    const std::vector<FieldSpec> kmDefs = kmFields();
    std::vector<FieldDesc> fields;
    uint32_t offset = 1;
    for (const FieldSpec& s : kmDefs) {
        FieldDesc d;
        d.name = s.name;
        d.type = s.type;
        d.length = s.length;
        d.decimals = s.decimals;
        d.offset = offset;
        offset += s.length;
        fields.push_back(d);
    }
    struct Case {
        const char* expression;
        int field;
        int width;
    };
    for (const Case& c :
         {Case{kKmKey, 1, 8}, Case{"DTOS(KM_DATE)+STR(KM_BUS_ID,11)", 1, 8},
          Case{"STR(KM_BUS_ID,11)+DTOS(KM_DATE)", 2, 11}, Case{"DTOS(KM_DATE)", 1, 8},
          Case{"KM_BUS_ID", -1, 0}, Case{"STR(KM_BUS_ID+KM_KM,11)+DTOS(KM_DATE)", -1, 0},
          Case{"'A'+DTOS(KM_DATE)", -1, 0}}) {
        std::string why;
        auto e = KeyExpr::parse(c.expression, fields, Codepage::Cp1252, &why);
        ASSERT_NE(e, nullptr) << c.expression << why;
        EXPECT_EQ(e->leadingField(), c.field) << c.expression;
        EXPECT_EQ(e->leadingWidth(), c.width) << c.expression;
    }
}
