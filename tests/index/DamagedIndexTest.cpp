// Damaged index files: refused at opening, or found out when their tags are
// used, written or checked; never followed into a crash.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "IndexTestUtil.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/MdxFormat.h"

using namespace dbase;
using namespace indextest;
using dbf::get32;
using dbf::put16;
using dbf::put32;

namespace {

// The table every case seeds and opens; with the index path below, it is the only pair of files
// the tests touch.
const std::string kPath = "d/t_km.DBF";
// Every failure message a case produces must contain this file's name, so each error can be traced
// back to the index.
const std::string kMdx = "d/t_km.MDX";

// Writes the readings in one bulk append, then builds two tags. Reading i is for bus i % 20 + 1,
// dated i / 20 days after 1 January 2026; row 45, for example, is bus 6 on 3 January.
void seed(MemEnv& env, int rows) {
    auto t = DbfTable::create(env, kPath, kmFields());
    std::vector<uint8_t> all;
    for (int i = 0; i < rows; ++i) {
        std::vector<uint8_t> r = t->blankRecord();
        t->encode(r, 0, double(i));
        t->encode(r, 1, Date{2026, 1, 1}.addDays(i / 20));
        t->encode(r, 2, double(i % 20 + 1));
        all.insert(all.end(), r.begin(), r.end());
    }
    t->appendRecords(all.data(), uint32_t(rows));
    buildProductionIndex(env, kPath, {{"IKM_PK", kKmKey}, {"IBUS", "KM_BUS_ID"}});
}

// Where things are in the freshly built file.
struct Layout {
    // Page numbers of the first tag, taken from the intact file. The damage cases multiply them by
    // 512 to reach byte offsets, and item0 is the length of one node entry.
    uint32_t header0, root0, leaf0, pages;
    uint16_t item0;
};

Layout layoutOf(MemEnv& env) {
    auto m = MdxFile::open(env, kMdx, Access::ReadOnly);
    const MdxTag& t = m->tags()[0];
    Layout l{t.headerPage, t.root, 0, m->pageCount(), t.itemLength};
    // Node entries start at byte 8, and each entry begins with its four-byte child or record
    // number, so this reads the root's first child.
    l.leaf0 = get32(m->node(t.root) + 8);  // first child of the root: a leaf
    return l;
}

struct Outcome {
    bool refused = false;    // at opening
    bool failedUse = false;  // reading the tags' orders or writing
    bool reported = false;   // by the checker
    std::vector<std::string> messages;
    std::string openMessage;
};

// Opens, reads every tag's order, writes, and checks; every failure must be
// a dbase::Error.
Outcome exercise(MemEnv& env) {
    // The three flags are independent: a case counts as noticed when any one of them is set.
    Outcome o;
    std::unique_ptr<Table> t;
    try {
        // Opened for writing so the write step below can run. A refusal here skips the reads and
        // writes, but the checker still runs.
        t = Table::open(env, kPath, Access::ReadWrite);
    } catch (const Error& e) {
        o.refused = true;
        o.messages.push_back(e.what());
        o.openMessage = e.what();
    }
    if (t) {
        try {
            for (const auto& name : t->tagNames()) {
                const Tag* tag = t->tag(name);
                // Visits every position so each entry is read at least once; the results are
                // discarded. lowerBound is tried only on tags keyed on a single field.
                for (uint32_t p = 0; p < tag->size(); ++p) tag->recnoAt(p);
                if (tag->singleField() >= 0) tag->lowerBound(FieldValue(7.0));
            }
        } catch (const Error& e) {
            o.failedUse = true;
            o.messages.push_back(e.what());
        }
        try {
            // Appends a reading for bus 3 on 1 June 2026, then moves record 1 back to 2024. This
            // makes every tag both insert a key and relocate one.
            RecordImage img = t->blank();
            t->set(img, 1, Date{2026, 6, 1});
            t->set(img, 2, 3.0);
            t->append(img);
            RecordImage u = t->image(1);
            t->set(u, 1, Date{2024, 1, 1});
            t->update(1, u);
        } catch (const Error& e) {
            o.failedUse = true;
            o.messages.push_back(e.what());
        }
        // Closes the table before the checker reopens the files read-only.
        t.reset();
    }
    try {
        // An exception from the checker counts as a report, just as a listed problem does.
        o.reported = !indexProblems(env, kPath).empty();
    } catch (const Error& e) {
        o.reported = true;
        o.messages.push_back(e.what());
    }
    return o;
}

}  // namespace

TEST(DamagedIndex, EachDamageIsRefusedOrFoundNeverFollowed) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const Layout&)> damage;
    } cases[] = {
        {"unknown version", [](auto& b, auto&) { b[0] = 9; }},
        {"level-7 version", [](auto& b, auto&) { b[0] = 3; }},
        {"no pages per block", [](auto& b, auto&) { put16(&b[20], 0); }},
        {"block bytes disagree", [](auto& b, auto&) { put16(&b[22], 1000); }},
        {"too many tags", [](auto& b, auto&) { put16(&b[28], 60); }},
        {"page count past the end", [](auto& b, const Layout& l) { put32(&b[32], l.pages + 64); }},
        {"tag header past the end", [](auto& b, auto&) { put32(&b[544], 99999); }},
        {"tag header inside the file header", [](auto& b, auto&) { put32(&b[544], 1); }},
        {"same tag twice", [](auto& b, auto&) { std::memcpy(&b[544 + 32 + 4], &b[544 + 4], 11); }},
        {"root past the end", [](auto& b, const Layout& l) { put32(&b[l.header0 * 512], 99999); }},
        {"root between blocks",
         [](auto& b, const Layout& l) { put32(&b[l.header0 * 512], l.root0 + 1); }},
        {"key length 0", [](auto& b, const Layout& l) { put16(&b[l.header0 * 512 + 12], 0); }},
        {"key length 200", [](auto& b, const Layout& l) { put16(&b[l.header0 * 512 + 12], 200); }},
        {"item shorter than key",
         [](auto& b, const Layout& l) { put16(&b[l.header0 * 512 + 18], 8); }},
        {"node capacity past the block",
         [](auto& b, const Layout& l) { put16(&b[l.header0 * 512 + 14], 500); }},
        {"key type differs", [](auto& b, const Layout& l) { b[l.header0 * 512 + 9] = 'N'; }},
        {"root holds too many entries",
         [](auto& b, const Layout& l) { put32(&b[l.root0 * 512], 1000); }},
        {"child in the file header",
         [](auto& b, const Layout& l) { put32(&b[l.root0 * 512 + 8], 2); }},
        {"child is the root itself",
         [](auto& b, const Layout& l) { put32(&b[l.root0 * 512 + 8], l.root0); }},
        {"child is a tag header",
         [](auto& b, const Layout& l) { put32(&b[l.root0 * 512 + 8], l.header0); }},
        {"record past the table",
         [](auto& b, const Layout& l) { put32(&b[l.leaf0 * 512 + 8], 100000); }},
        {"record number 0", [](auto& b, const Layout& l) { put32(&b[l.leaf0 * 512 + 8], 0); }},
        {"keys out of order",
         [](auto& b, const Layout& l) {
             // The first entry's key starts after its four-byte record number. Its 19 bytes (8
             // characters of date part plus 11 of bus) are swapped with the next entry's, which
             // lies item0 bytes further on.
             uint8_t* e = &b[l.leaf0 * 512 + 8 + 4];
             std::swap_ranges(e, e + 19, e + l.item0);
         }},
        {"stored key altered", [](auto& b, const Layout& l) { b[l.leaf0 * 512 + 8 + 4 + 3] ^= 1; }},
        {"leaf made interior",
         [](auto& b, const Layout& l) {
             // Just past the last of n entries is the slot where an interior node keeps its
             // rightmost child. A nonzero value there makes the leaf read as interior, pointing to
             // a page far past the end.
             uint32_t n = get32(&b[l.leaf0 * 512]);
             put32(&b[l.leaf0 * 512 + 8 + n * l.item0], 0x7FFFFFF0);
         }},
        {"file cut in half", [](auto& b, auto&) { b.resize(b.size() / 2); }},
        {"file cut inside the header", [](auto& b, auto&) { b.resize(700); }},
    };
    // Each case rebuilds the files in a fresh environment, so damage from one case never carries
    // into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemEnv env;
        seed(env, 400);
        Layout l = layoutOf(env);
        c.damage(env.bytes(kMdx), l);
        Outcome o = exercise(env);
        EXPECT_TRUE(o.refused || o.failedUse || o.reported) << "damage went unnoticed";
        // This applies whether the message came from opening, from use, or from the checker.
        for (const auto& m : o.messages) EXPECT_NE(m.find("t_km.MDX"), std::string::npos) << m;
        // An opening refusal that calls the file damaged must also name the tool command that
        // rebuilds it.
        if (o.openMessage.find("endommagé") != std::string::npos) {
            EXPECT_NE(o.openMessage.find("corvanel-data reindex"), std::string::npos)
                << o.openMessage;
        }
    }
}

// Replaces the first tag's expression with one containing TRIM. The table must still open, but
// read-only, with the tag readable in its stored order. Any write through it must fail as
// Unsupported and leave the record count at 50.
TEST(DamagedIndex, UnknownExpressionOpensReadOnly) {
    MemEnv env;
    seed(env, 50);
    Layout l = layoutOf(env);
    auto& b = env.bytes(kMdx);
    const char* expr = "TRIM(STR(KM_BUS_ID,11))";
    // Zeroes all 221 expression bytes first, so no tail of the longer old expression survives
    // after the new one.
    std::memset(&b[l.header0 * 512 + 24], 0, 221);
    std::memcpy(&b[l.header0 * 512 + 24], expr, std::strlen(expr));
    auto t = Table::open(env, kPath, Access::ReadWrite);
    EXPECT_NE(t->readOnlyReason().find("TRIM"), std::string::npos) << t->readOnlyReason();
    EXPECT_EQ(t->tag("IKM_PK")->size(), 50u);  // read in the stored order
    EXPECT_EQ(t->tag("IKM_PK")->singleField(), -1);
    try {
        t->append(t->blank());
        FAIL() << "written through a tag it cannot maintain";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Unsupported);
        EXPECT_NE(std::string(e.what()).find("t_km.MDX"), std::string::npos);
    }
    EXPECT_EQ(t->recordCount(), 50u);
}

// With the index file gone, even a read-only open is refused. The message names the absent file
// and the command that rebuilds it.
TEST(DamagedIndex, MissingIndexFileIsRefused) {
    MemEnv env;
    seed(env, 10);
    env.remove(kMdx);
    try {
        Table::open(env, kPath, Access::ReadOnly);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("t_km.MDX"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("corvanel-data reindex"), std::string::npos);
    }
}

// Random damage, thousands of times: every outcome is a dbase::Error or a
// working table (the sanitizer build watches for anything worse).
TEST(DamagedIndex, RandomByteDamageNeverCrashes) {
    // Built once; every round copies these bytes, so each round damages an intact pair of files.
    MemEnv pristine;
    seed(pristine, 300);
    const std::vector<uint8_t> dbfBytes = pristine.bytes(kPath);
    const std::vector<uint8_t> mdxBytes = pristine.bytes(kMdx);
    // The fixed seed makes all 1500 rounds repeat identically from run to run.
    std::mt19937 rng(4242);
    int noticed = 0;
    const int rounds = 1500;
    for (int i = 0; i < rounds; ++i) {
        MemEnv env;
        env.bytes(kPath) = dbfBytes;
        std::vector<uint8_t> m = mdxBytes;
        // Each round overwrites one to three bytes.
        int flips = 1 + int(rng() % 3);
        for (int f = 0; f < flips; ++f) {
            // Half of the damage in the first pages (headers), half anywhere.
            size_t pos = rng() % 2 ? rng() % 3072 : rng() % m.size();
            m[pos] = static_cast<uint8_t>(rng());
        }
        // About one round in twenty also truncates the file to a random length below its size,
        // possibly zero.
        if (rng() % 20 == 0) m.resize(rng() % m.size());
        env.bytes(kMdx) = m;
        Outcome o = exercise(env);
        noticed += o.refused || o.failedUse || o.reported;
    }
    // Most random damage lands in bytes that matter (unused bytes exist too).
    EXPECT_GT(noticed, rounds / 3);
}

// Interior keys above the largest key of their subtree, as other engines
// may leave them: sound while the next entries are larger still (a search
// finds every key), reported when the next entry holds that very key (a
// search descends to the left of it and misses it).
TEST(DamagedIndex, InteriorKeyAboveItsSubtree) {
    // Readings 0, 2, …, 798 in the first field only; the single tag indexes that field.
    MemEnv pristine;
    {
        auto t = DbfTable::create(pristine, kPath, kmFields());
        std::vector<uint8_t> all;
        for (int i = 0; i < 400; ++i) {
            std::vector<uint8_t> r = t->blankRecord();
            t->encode(r, 0, double(2 * i));  // even readings: gaps between keys
            all.insert(all.end(), r.begin(), r.end());
        }
        t->appendRecords(all.data(), 400);
        buildProductionIndex(pristine, kPath, {{"IKMKM", "KM_KM"}});
    }
    uint32_t root = 0;
    double last = 0, next = 0;  // largest key under the root's first child, key after it
    {
        auto m = MdxFile::open(pristine, kMdx, Access::ReadOnly);
        const MdxTag& t = m->tags()[0];
        root = t.root;
        const uint8_t* b = m->node(root);
        // At least two root entries are needed so a next subtree exists.
        ASSERT_GE(get32(b), 2u);
        // In the intact file, the root's first key is the largest key of its first subtree.
        last = decodeNumericKey(b + 8 + 4);
        // This is the first key of the second subtree. Since readings step by 2, it must be last +
        // 2; with last 100, for example, next is 102.
        next = decodeNumericKey(m->node(get32(b + 8 + t.itemLength)) + 8 + 4);
        ASSERT_EQ(next, last + 2);
    }
    struct Case {
        double key;
        bool sound;
    } cases[] = {{last, true}, {last + 1, true}, {next, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        MemEnv env;
        env.bytes(kPath) = pristine.bytes(kPath);
        env.bytes(kMdx) = pristine.bytes(kMdx);
        // Rewrites the root's first key in this round's copy only; the pristine bytes stay intact.
        encodeNumericKey(c.key, &env.bytes(kMdx)[size_t(root) * 512 + 8 + 4]);
        auto problems = indexProblems(env, kPath);
        auto missed = keysMissedByCountedSearch(env, kPath);
        // The checker and the counted search must agree: both silent for the sound keys, both
        // reporting for next.
        EXPECT_EQ(problems.empty(), c.sound) << joined(problems);
        EXPECT_EQ(missed.empty(), c.sound) << joined(missed);
    }
}
