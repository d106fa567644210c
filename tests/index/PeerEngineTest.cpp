// Tables and indexes written by an independent dBase engine: their tags read
// in the right order, then kept sound by our appends, updates and deletions
// (on copies; the fixtures are never written).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <tuple>

#include "IndexTestUtil.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/MdxFormat.h"

using namespace dbase;
using namespace indextest;

namespace {

// Each test works on copies of the seven fixture files in a fresh TempDir; owner write is added to
// each copy so that a ReadWrite open can write it even when the fixture file is read-only.
class PeerEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* f : {"xb_bus.DBF", "xb_bus.MDX", "xb_km.DBF", "xb_km.MDX",
                              "xb_entretien.DBF", "xb_entretien.DBT", "xb_entretien.MDX"}) {
            std::filesystem::copy_file(std::filesystem::path(CORVANEL_FIXTURES) / "peer-engine" / f,
                                       dir_.file(f));
            std::filesystem::permissions(dir_.file(f), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
    }
    std::string path(const char* f) const { return dir_.file(f); }
    Env& env() { return Env::posix(); }

    TempDir dir_;
};

// Gives a fixed plate for each record number: plateOf(1) is "HN-0037" (7 % 26 gives H, 13 % 26
// gives N, 37 gives the digits).
std::string plateOf(uint32_t i) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%c-%04u", 'A' + int(7 * i % 26), 'A' + int(13 * i % 26),
                  37 * i % 10000);
    return b;
}

std::vector<uint32_t> orderOf(const Tag& tag) {
    std::vector<uint32_t> v;
    for (uint32_t p = 0; p < tag.size(); ++p) v.push_back(tag.recnoAt(p));
    return v;
}

// The live records ordered by a value read through the table, then by record.
template <typename F>
std::vector<uint32_t> modelOrder(const Table& t, F valueOf, bool descending = false) {
    using V = decltype(valueOf(uint32_t(1)));
    std::vector<std::pair<V, uint32_t>> v;
    for (uint32_t r = 1; r <= t.recordCount(); ++r)
        if (!t.isDeleted(r)) v.push_back({valueOf(r), r});
    std::stable_sort(v.begin(), v.end(), [&](const auto& a, const auto& b) {
        // The descending case compares b < a, so V needs only operator<; equal values keep record
        // numbers ascending in either direction, as the peer engine's descending date tag does
        // within a day.
        if (a.first != b.first) return descending ? b.first < a.first : a.first < b.first;
        return a.second < b.second;
    });
    std::vector<uint32_t> out;
    for (auto& e : v) out.push_back(e.second);
    return out;
}

// Null values map to 0.0, an empty string or day 0, so the model has a comparable value for every
// live record.
double num(const Table& t, uint32_t r, int f) {
    FieldValue v = t.get(r, f);
    return isNull(v) ? 0.0 : std::get<double>(v);
}
std::string text(const Table& t, uint32_t r, int f) {
    FieldValue v = t.get(r, f);
    return isNull(v) ? std::string() : std::get<std::string>(v);
}
int64_t day(const Table& t, uint32_t r, int f) {
    FieldValue v = t.get(r, f);
    return isNull(v) ? 0 : std::get<Date>(v).julianDay();
}

}  // namespace

TEST_F(PeerEngine, BusTagsReadInOrder) {
    auto t = Table::open(env(), path("xb_bus.DBF"), Access::ReadOnly);
    ASSERT_EQ(t->recordCount(), 3000u);
    EXPECT_EQ(t->tagNames(), (std::vector<std::string>{"IBUS_PK", "IBUS_PL"}));
    const Tag* pk = t->tag("IBUS_PK");
    EXPECT_EQ(pk->keyType(), 'N');
    // The tag is expected to skip every tenth record and list the rest in record order.
    std::vector<uint32_t> want;
    for (uint32_t i = 1; i <= 3000; ++i)
        if (i % 10 != 0) want.push_back(i);
    EXPECT_EQ(orderOf(*pk), want);
    // Each key equals its record number, so keys 1 to 9 and 11 to 19 fill positions 0 to 17.
    EXPECT_EQ(pk->lowerBound(FieldValue(20.0)), 18u);  // 20 is deleted: 21 comes next
    EXPECT_EQ(pk->recnoAt(pk->lowerBound(FieldValue(1234.0))), 1234u);

    // Plates repeat: equal keys in record order.
    const Tag* pl = t->tag("ibus_pl");
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->keyType(), 'C');
    std::vector<std::pair<std::string, uint32_t>> plates;
    for (uint32_t i = 1; i <= 3000; ++i) {
        EXPECT_EQ(text(*t, i, 1), plateOf(i));
        if (i % 10 != 0) plates.push_back({plateOf(i), i});
    }
    std::sort(plates.begin(), plates.end());
    want.clear();
    for (auto& p : plates) want.push_back(p.second);
    EXPECT_EQ(orderOf(*pl), want);
    // With a two-character search value, the result must be the first position whose plate is not
    // below "MN", and the plate just before it must sort below.
    uint32_t p = pl->lowerBound(FieldValue(std::string("MN")));
    EXPECT_GE(text(*t, pl->recnoAt(p), 1), "MN");
    EXPECT_LT(text(*t, pl->recnoAt(p - 1), 1), "MN");
}

TEST_F(PeerEngine, OdometerDescendingDateKeepsRecordOrderWithinADay) {
    auto t = Table::open(env(), path("xb_km.DBF"), Access::ReadOnly);
    const Tag* pk = t->tag("IKM_PK");
    EXPECT_TRUE(pk->descending());
    EXPECT_EQ(pk->keyType(), 'D');
    // Records are numbered day * 400 + bus for day 0 to 2 and buses 1 to 400; descending by date
    // puts records 801 to 1200 first, with each day's block in record order.
    std::vector<uint32_t> want;
    for (uint32_t day : {2u, 1u, 0u})
        for (uint32_t b = 1; b <= 400; ++b) want.push_back(day * 400 + b);
    EXPECT_EQ(orderOf(*pk), want);
    // Only the newest day's 400 readings sort before the searched date, so the result is where the
    // block of records 401 to 800 starts.
    EXPECT_EQ(pk->lowerBound(FieldValue(Date{2026, 12, 15})), 400u);
    const Tag* bus = t->tag("IKM_BUS");
    want.clear();
    // IKM_BUS orders by bus, then by record: bus 1 gives records 1, 401, 801.
    for (uint32_t b = 1; b <= 400; ++b)
        for (uint32_t day = 0; day < 3; ++day) want.push_back(day * 400 + b);
    EXPECT_EQ(orderOf(*bus), want);
}

TEST_F(PeerEngine, MaintenanceTagAndMemos) {
    auto t = Table::open(env(), path("xb_entretien.DBF"), Access::ReadOnly);
    const Tag* pk = t->tag("IENT_PK");
    std::vector<uint32_t> want;
    for (uint32_t i = 1; i <= 600; ++i) want.push_back(i);
    EXPECT_EQ(orderOf(*pk), want);
    // IDs 3 to 30 belong to records 1 to 10, all of them below 31.
    EXPECT_EQ(pk->lowerBound(FieldValue(31.0)), 10u);  // ENT_ID = 3i: 33 is record 11
}

TEST_F(PeerEngine, OurWritesKeepTheirIndexesSound) {
    std::mt19937 rng(99);
    {
        auto t = Table::open(env(), path("xb_bus.DBF"), Access::ReadWrite);
        EXPECT_EQ(t->readOnlyReason(), "");
        const Tag* pl = t->tag("IBUS_PL");
        const Tag* pk = t->tag("IBUS_PK");
        // Calling size() loads IBUS_PL's in-memory order now, so the writes must keep it current;
        // IBUS_PK's order is first read after the writes.
        pl->size();  // order loaded before the writes for one tag, not the other
        for (int i = 0; i < 400; ++i) {
            // The four operations are equally likely: append with a fresh ID 3001 + i, rewrite a
            // random record's plate and sometimes its ID, delete a random record, or undelete one
            // through update.
            int op = int(rng() % 4);
            if (op == 0) {
                RecordImage img = t->blank();
                uint32_t id = 3001 + uint32_t(i);
                t->set(img, 0, double(id));
                t->set(img, 1, plateOf(rng() % 50));  // plates that exist already
                t->append(img);
            } else if (op == 1) {
                uint32_t r = 1 + rng() % t->recordCount();
                RecordImage img = t->image(r);
                t->set(img, 1, plateOf(rng() % 3000));
                if (rng() % 3 == 0) t->set(img, 0, double(rng() % 5000));
                t->update(r, img);
            } else if (op == 2) {
                t->remove(1 + rng() % t->recordCount());
            } else {
                uint32_t r = 1 + rng() % t->recordCount();
                RecordImage img = t->image(r);
                // Byte 0 of a record image is the deletion flag; writing kLive brings a deleted
                // record back, and it must rejoin both tags.
                img.bytes[0] = dbf::kLive;
                t->update(r, img);
            }
        }
        EXPECT_EQ(orderOf(*pl), modelOrder(*t, [&](uint32_t r) { return text(*t, r, 1); }));
        EXPECT_EQ(orderOf(*pk), modelOrder(*t, [&](uint32_t r) { return num(*t, r, 0); }));
    }
    EXPECT_INDEX_OK(env(), path("xb_bus.DBF"));

    {
        auto t = Table::open(env(), path("xb_km.DBF"), Access::ReadWrite);
        // A fourth day of readings, and a day moved.
        for (uint32_t b = 1; b <= 400; ++b) {
            RecordImage img = t->blank();
            t->set(img, 0, 1000.0 * b);
            t->set(img, 1, Date{2026, 12, 17});
            t->set(img, 2, double(b));
            t->append(img);
        }
        // Every 37th record from 5 moves to day 10 + r % 9 of the month: record 5 goes to day 15
        // and record 42 to day 16.
        for (uint32_t r = 5; r <= 1600; r += 37) {
            RecordImage img = t->image(r);
            t->set(img, 1, Date{2026, 12, int(10 + r % 9)});
            t->update(r, img);
        }
        for (uint32_t r = 3; r <= 1600; r += 101) t->remove(r);
        EXPECT_EQ(orderOf(*t->tag("IKM_PK")),
                  modelOrder(
                      *t, [&](uint32_t r) { return day(*t, r, 1); }, true));
        EXPECT_EQ(orderOf(*t->tag("IKM_BUS")),
                  modelOrder(*t, [&](uint32_t r) { return num(*t, r, 2); }));
    }
    EXPECT_INDEX_OK(env(), path("xb_km.DBF"));

    {
        auto t = Table::open(env(), path("xb_entretien.DBF"), Access::ReadWrite);
        int com = t->dbf().fieldIndex("ENT_COM");
        int id = t->dbf().fieldIndex("ENT_ID");
        RecordImage img = t->blank();
        t->set(img, id, 1.0);
        t->set(img, com, std::string(3000, 'z') + " révision complète");
        uint32_t r = t->append(img);
        EXPECT_EQ(text(*t, r, com), std::string(3000, 'z') + " révision complète");
        // ID 1 is below every fixture ID (3 upward), so the new record heads the tag.
        EXPECT_EQ(t->tag("IENT_PK")->recnoAt(0), r);
        RecordImage u = t->image(40);
        t->set(u, id, 5000.0);
        // 5000 exceeds the largest fixture ID, 1800 for record 600, so record 40 moves to the end.
        t->update(40, u);
        EXPECT_EQ(t->tag("IENT_PK")->recnoAt(t->tag("IENT_PK")->size() - 1), 40u);
        EXPECT_EQ(text(*t, 40, com).size(), text(*t, 80, com).size());  // memos untouched
    }
    EXPECT_INDEX_OK(env(), path("xb_entretien.DBF"));
}

TEST_F(PeerEngine, TagsNamedInAnotherCase) {
    // Rename the tags of the index file in lower case, as some programs
    // write them.
    {
        auto f = env().open(path("xb_km.MDX"), Access::ReadWrite);
        for (int i = 0; i < 2; ++i) {
            uint8_t name[11];
            // Tag entries sit 32 bytes apart from mdx::kOffTagTable, each name 11 bytes long from
            // offset 4; both names are lowered in place before the table is opened.
            f->read(mdx::kOffTagTable + 32 * i + 4, name, 11);
            for (uint8_t& c : name) c = static_cast<uint8_t>(std::tolower(c));
            f->write(mdx::kOffTagTable + 32 * i + 4, name, 11);
        }
    }
    auto t = Table::open(env(), path("xb_km.DBF"), Access::ReadWrite);
    EXPECT_EQ(t->tagNames(), (std::vector<std::string>{"ikm_pk", "ikm_bus"}));
    ASSERT_NE(t->tag("IKM_PK"), nullptr);
    ASSERT_NE(t->tag("Ikm_Bus"), nullptr);
    EXPECT_EQ(t->tag("IKM_PK")->recnoAt(0), 801u);
    RecordImage img = t->blank();
    // This date is later than every fixture day, so the appended record goes first in the
    // descending tag.
    t->set(img, 1, Date{2027, 1, 1});
    t->set(img, 2, 1.0);
    uint32_t r = t->append(img);
    EXPECT_EQ(t->tag("IKM_PK")->recnoAt(0), r);
    // reset closes the table before the check reads its files.
    t.reset();
    EXPECT_INDEX_OK(env(), path("xb_km.DBF"));
}
