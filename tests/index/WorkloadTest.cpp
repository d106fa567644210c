// Randomized workloads: thousands of appends, updates, deletions and
// recalls through Table, each followed by a comparison of every tag's order
// with a model kept by the test and by the independent check of the index
// file (tree structure, order, bounds, coverage, keys); regularly, every key
// of every tag is also searched as engines that compare numeric keys on the
// stored digit count and never look past the first leaf they reach do.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "IndexTestUtil.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"

using namespace dbase;
using namespace indextest;

namespace {

// Field numbers of the workload table.
enum { kId, kName, kDay, kVal, kNote };

struct Row {
    int id = 0;
    std::string name;  // up to 6 characters
    int day = -1;      // days after 2020-01-01; -1 = blank
    // Odd, so that no value ends in a zero: a reader comparing on the stored
    // digit count cannot tell 12 from 12.5 (2 digits counted), whatever
    // the writer does.
    long cents = 1;
    bool valBlank = true;
    std::string note;  // up to 80 characters
    bool deleted = false;
};

std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// What each tag orders by, computed from a row without any index code:
// a sortable string for character tags, a number for the others.
struct Key {
    std::string s;
    double d = 0;
    bool operator<(const Key& o) const { return s != o.s ? s < o.s : d < o.d; }
    bool operator==(const Key& o) const { return s == o.s && d == o.d; }
};

struct TagModel {
    const char* name;
    const char* expression;
    bool descending;
    bool unique;
    Key (*key)(const Row&);
};

Key byId(const Row& r) {
    return {"", double(r.id)};
}
Key byName(const Row& r) {
    return {pad(r.name, 6), 0};
}
Key byDay(const Row& r) {  // blank dates are stored as a huge value
    return {"", r.day < 0 ? 1e100 : double(Date{2020, 1, 1}.julianDay() + r.day)};
}
Key byVal(const Row& r) {
    return {"", r.valBlank ? 0.0 : double(r.cents) / 100.0};
}
Key byWide(const Row& r) {
    char id[16];
    std::snprintf(id, sizeof id, "%11d", r.id);
    return {pad(r.note, 80) + pad(r.name, 6) + id, 0};
}
Key byUpperCombo(const Row& r) {
    std::string n = pad(r.name, 6);
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char v[16];
    std::snprintf(v, sizeof v, "%10.2f", r.valBlank ? 0.0 : double(r.cents) / 100.0);
    return {n + v, 0};
}

const TagModel kTags[] = {
    {"IID", "ID", false, false, byId},
    {"INAME", "NAME", false, false, byName},
    {"IDAY", "DAY", true, false, byDay},
    {"IVALD", "VAL", true, false, byVal},
    {"IWIDE", "NOTE+NAME+STR(ID,11)", false, false, byWide},
    {"ICOMBO", "UPPER(NAME)+STR(VAL,10,2)", false, false, byUpperCombo},
    {"IUNAME", "NAME", false, true, byName},
};

class Workload {
  public:
    Workload(uint32_t seed) : rng_(seed) {}

    void create() {
        DbfTable::create(env_, path_,
                         {{"ID", 'N', 11, 0},
                          {"NAME", 'C', 6, 0},
                          {"DAY", 'D', 8, 0},
                          {"VAL", 'N', 10, 2},
                          {"NOTE", 'C', 80, 0}});
        rebuild();
    }

    void reopen() {
        table_.reset();
        table_ = Table::open(env_, path_, Access::ReadWrite);
    }

    // The index written anew in bulk from the table, as reindex does.
    void rebuild() {
        table_.reset();
        std::vector<TagDef> defs;
        for (const auto& t : kTags) defs.push_back({t.name, t.expression, t.descending, t.unique});
        buildProductionIndex(env_, path_, defs);
        table_ = Table::open(env_, path_, Access::ReadWrite);
    }

    // Byte 1 of every numeric key as earlier versions wrote it; the number
    // of keys changed.
    size_t olderDigitCounts() {
        table_.reset();
        size_t changed = writeOlderDigitCounts(env_, "w/T.MDX");
        table_ = Table::open(env_, path_, Access::ReadWrite);
        return changed;
    }

    std::vector<std::string> missedKeys() { return keysMissedByCountedSearch(env_, path_); }

    Row randomRow() {
        Row r;
        r.id = int(rng_() % 400);
        static const char* letters = "ABCDEabcde";
        int len = 1 + int(rng_() % 3);
        for (int i = 0; i < len; ++i) r.name += letters[rng_() % 10];
        r.day = rng_() % 5 == 0 ? -1 : int(rng_() % 200);
        r.valBlank = rng_() % 7 == 0;
        r.cents = (long(rng_() % 20001) - 10000) | 1;
        r.note = randomNote();
        return r;
    }
    std::string randomNote() {
        static const char* notes[] = {"freins",       "pneus",     "vidange",     "courroie",
                                      "filtre à air", "éclairage", "carrosserie", "moteur"};
        std::string n = notes[rng_() % 8];
        return n + std::string(rng_() % 60, 'x');
    }

    RecordImage imageOf(const Row& r) {
        RecordImage img = table_->blank();
        img.bytes[0] = r.deleted ? dbf::kDeleted : dbf::kLive;
        table_->set(img, kId, double(r.id));
        table_->set(img, kName, r.name);
        table_->set(img, kDay,
                    r.day < 0 ? FieldValue(Null{}) : FieldValue(Date{2020, 1, 1}.addDays(r.day)));
        table_->set(img, kVal,
                    r.valBlank ? FieldValue(Null{}) : FieldValue(double(r.cents) / 100.0));
        table_->set(img, kNote, r.note);
        return img;
    }

    void append(const Row& r) {
        uint32_t recno = table_->append(imageOf(r));
        ASSERT_EQ(recno, rows_.size() + 1);
        rows_.push_back(r);
        model(recno, true);
    }
    void update(uint32_t recno, const Row& r) {
        table_->update(recno, imageOf(r));
        model(recno, false);
        rows_[recno - 1] = r;
        model(recno, true);
    }
    void remove(uint32_t recno) {
        table_->remove(recno);
        model(recno, false);
        rows_[recno - 1].deleted = true;
        model(recno, true);
    }

    // The model: per tag, the live entries in the tag's order; for unique
    // tags, every record (deleted ones included) by key.
    struct Less {
        bool descending;
        bool operator()(const std::pair<Key, uint32_t>& a,
                        const std::pair<Key, uint32_t>& b) const {
            if (!(a.first == b.first)) return descending ? b.first < a.first : a.first < b.first;
            return a.second < b.second;
        }
    };
    struct TagState {
        std::set<std::pair<Key, uint32_t>, Less> live{Less{false}};
        std::map<Key, std::set<uint32_t>> all;
    };
    std::vector<TagState> state_ = initialState();
    static std::vector<TagState> initialState() {
        std::vector<TagState> v;
        for (const auto& t : kTags) {
            v.emplace_back();
            v.back().live = std::set<std::pair<Key, uint32_t>, Less>(Less{t.descending});
        }
        return v;
    }
    void model(uint32_t recno, bool add) {
        const Row& r = rows_[recno - 1];
        for (size_t i = 0; i < std::size(kTags); ++i) {
            Key k = kTags[i].key(r);
            TagState& st = state_[i];
            if (kTags[i].unique) {
                if (add) {
                    st.all[k].insert(recno);
                } else {
                    st.all[k].erase(recno);
                    if (st.all[k].empty()) st.all.erase(k);
                }
            } else if (!r.deleted) {
                if (add)
                    st.live.insert({k, recno});
                else
                    st.live.erase({k, recno});
            }
        }
    }

    uint32_t anyRecord() { return 1 + uint32_t(rng_() % rows_.size()); }

    void step() {
        int op = int(rng_() % 100);
        if (rows_.empty() || op < 35) {
            append(randomRow());
        } else if (op < 75) {
            uint32_t r = anyRecord();
            Row row = rows_[r - 1];
            switch (rng_() % 6) {
                case 0:
                    row.id = int(rng_() % 400);
                    break;
                case 1:
                    row.name = randomRow().name;
                    break;
                case 2:
                    row.day = rng_() % 4 == 0 ? -1 : int(rng_() % 200);
                    break;
                case 3:
                    row.valBlank = !row.valBlank, row.cents = (long(rng_() % 2001) - 1000) | 1;
                    break;
                case 4:
                    row.note = randomNote();
                    break;
                default:
                    break;  // written unchanged
            }
            update(r, row);
        } else if (op < 90) {
            remove(anyRecord());
        } else {
            uint32_t r = anyRecord();
            Row row = rows_[r - 1];
            row.deleted = false;  // recalled through an update
            update(r, row);
        }
    }

    // Every tag against the model, then the index file against the table,
    // then (with search) every key searched as other engines do.
    void verify(const char* when, bool search = true) {
        SCOPED_TRACE(when);
        for (const auto& tm : kTags) {
            const Tag* tag = table_->tag(tm.name);
            ASSERT_NE(tag, nullptr) << tm.name;
            std::vector<uint32_t> want = expected(tm);
            ASSERT_EQ(tag->size(), want.size()) << tm.name;
            for (uint32_t p = 0; p < want.size(); ++p) {
                ASSERT_EQ(tag->recnoAt(p), want[p]) << tm.name << " position " << p;
                ASSERT_EQ(tag->positionOf(want[p]), p) << tm.name;
            }
        }
        auto problems = indexProblems(env_, path_);
        ASSERT_TRUE(problems.empty()) << joined(problems);
        if (search) {
            auto missed = missedKeys();
            ASSERT_TRUE(missed.empty()) << joined(missed);
        }
    }

    std::vector<uint32_t> expected(const TagModel& tm) const {
        const TagState& st = state_[size_t(&tm - kTags)];
        std::vector<uint32_t> out;
        if (tm.unique) {
            // one entry per key, on its lowest record, shown when that one is live
            for (const auto& [k, recs] : st.all)
                if (!rows_[*recs.begin() - 1].deleted) out.push_back(*recs.begin());
        } else {
            for (const auto& e : st.live) out.push_back(e.second);
        }
        return out;
    }

    size_t depthOf(const char* tagName) {
        auto mdx = MdxFile::open(env_, "w/T.MDX", Access::ReadOnly);
        const MdxTag& t = mdx->tags()[size_t(mdx->findTag(tagName))];
        size_t depth = 1;
        uint32_t page = t.root;
        for (;;) {
            const uint8_t* b = mdx->node(page);
            uint32_t n = dbf::get32(b);
            uint32_t extra = dbf::get32(b + 8 + size_t(n) * t.itemLength);
            if (extra == 0) return depth;
            page = dbf::get32(b + 8);
            ++depth;
        }
    }

    std::vector<Row> rows_;
    std::unique_ptr<Table> table_;
    std::mt19937 rng_;

  private:
    MemEnv env_;
    std::string path_ = "w/T.DBF";
};

}  // namespace

TEST(Workload, RandomWritesKeepEveryTagInOrderAndTheFileSound) {
    Workload w(20261216);
    w.create();
    for (int i = 0; i < 3000; ++i) {
        w.step();
        if (HasFatalFailure()) return;
        if (i % 400 == 399) w.reopen();
        w.verify(("step " + std::to_string(i)).c_str(), i % 50 == 49);
        if (HasFatalFailure()) return;
    }
    w.rebuild();
    w.verify("built in bulk");
    if (HasFatalFailure()) return;
    // The wide tag's nodes hold 9 keys: by now its tree has several levels.
    EXPECT_GE(w.depthOf("IWIDE"), 3u);
    EXPECT_GE(w.depthOf("IID"), 2u);
}

TEST(Workload, KeysMovedInBulkEmptyAndMergeNodes) {
    Workload w(77);
    w.create();
    for (int i = 0; i < 900; ++i) {
        w.append(w.randomRow());
        if (HasFatalFailure()) return;
    }
    w.verify("filled");
    size_t depth = w.depthOf("IWIDE");
    EXPECT_GE(depth, 3u);
    // Move every row to the far end of the wide tag and back: whole runs of
    // leaves empty out and are removed, neighbours merge, the root shrinks.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t r = 1; r <= w.rows_.size(); ++r) {
            Row row = w.rows_[r - 1];
            row.note = pass == 0 ? "zzz" : "aaa";
            row.id = int(r);
            w.update(r, row);
            if (HasFatalFailure()) return;
            if (r % 50 == 0) {
                w.verify(("pass " + std::to_string(pass) + " row " + std::to_string(r)).c_str());
                if (HasFatalFailure()) return;
            }
        }
        w.verify("after pass");
        if (HasFatalFailure()) return;
    }
    EXPECT_LE(w.depthOf("IWIDE"), depth + 1);
    w.reopen();
    w.verify("reopened");
}

TEST(Workload, KeysCountedAsEarlierVersionsDidReadAndWriteUntilReindexCorrectsThem) {
    Workload w(4242);
    w.create();
    for (int i = 0; i < 700; ++i) {
        w.append(w.randomRow());
        if (HasFatalFailure()) return;
    }
    w.verify("filled");
    if (HasFatalFailure()) return;
    // As earlier versions wrote them: 100 counted 1 digit, so a reader
    // comparing on the stored count finds 101 equal to 100 and lands on it.
    ASSERT_GT(w.olderDigitCounts(), 0u);
    EXPECT_FALSE(w.missedKeys().empty());
    // Our reading and comparing never depend on the count: orders, the
    // check and further writes (whose keys have today's count) stay sound.
    w.verify("older counts", false);
    for (int i = 0; i < 400; ++i) {
        w.step();
        if (HasFatalFailure()) return;
    }
    w.verify("written over older counts", false);
    if (HasFatalFailure()) return;
    w.rebuild();
    w.verify("rebuilt");
}
