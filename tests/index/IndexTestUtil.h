// Helpers of the index tests: small tables built record by record, a
// temporary directory, and the independent check of a table's index.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/MdxKey.h"
#include "database/dbase/Table.h"
#include "dbase/TestUtil.h"

namespace indextest {

// A temporary directory removed with its contents.
using testutil::TempDir;

// The production index of the table at dbfPath, read-only; nullptr when
// there is none.
inline std::unique_ptr<dbase::MdxFile> indexOf(dbase::Env& env, const std::string& dbfPath) {
    std::string stem = dbase::baseName(dbfPath);
    stem = stem.substr(0, stem.find_last_of('.'));
    std::string name = env.findNoCase(dbase::dirName(dbfPath), stem + ".MDX");
    if (name.empty()) return nullptr;
    return dbase::MdxFile::open(env, dbase::joinPath(dbase::dirName(dbfPath), name),
                                dbase::Access::ReadOnly);
}

// The problems the independent checker finds in the index of the table at
// dbfPath (read-only; nothing is written).
inline std::vector<std::string> indexProblems(dbase::Env& env, const std::string& dbfPath) {
    auto dbf = dbase::DbfTable::open(env, dbfPath, dbase::Access::ReadOnly);
    auto mdx = indexOf(env, dbfPath);
    if (!mdx) return {"pas d'index"};
    return dbase::checkProductionIndex(*dbf, *mdx, 5).problems;
}

inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& p : v) s += p + "\n";
    return s;
}

#define EXPECT_INDEX_OK(env, path)                                        \
    do {                                                                  \
        auto problems_ = ::indextest::indexProblems(env, path);           \
        EXPECT_TRUE(problems_.empty()) << ::indextest::joined(problems_); \
    } while (0)

// ---- a reader as other engines search a tag ---------------------------------
//
// Some engines compare a numeric key on only as many digits as the stored
// key's count says (byte 1), and search by descending, at each interior
// node, only into the first child whose key is not below the sought one,
// then taking the first entry of that leaf not below it: they never look at
// the next leaf. Written here from the file format alone, without the
// layer's comparison.

// Stored against sought: negative, zero or positive in ascending order.
inline int countedCompare(char type, const uint8_t* stored, const uint8_t* sought,
                          uint16_t length) {
    if (type != 'N') return dbase::compareKeys(type, stored, sought, length);
    auto zero = [](const uint8_t* k) {
        if ((k[1] & 0x7C) == 0) return true;
        for (int i = 2; i < 12; ++i)
            if (k[i]) return false;
        return true;
    };
    const bool zs = zero(stored), zq = zero(sought);
    const bool ns = !zs && (stored[1] & 0x80), nq = !zq && (sought[1] & 0x80);
    if (zs || zq) {  // zero is above the negatives and below the positives
        if (zs && zq) return 0;
        if (zs) return nq ? 1 : -1;
        return ns ? -1 : 1;
    }
    if (ns != nq) return ns ? -1 : 1;
    int c = int(stored[0]) - int(sought[0]);
    if (c == 0) {
        const size_t counted = size_t((stored[1] >> 2) & 0x1F);
        c = std::memcmp(stored + 2, sought + 2, std::min<size_t>((counted + 1) / 2, 10));
    }
    return ns ? -c : c;
}

// Whether the node block b of tag t is a leaf: no child pointer after its
// last entry.
inline bool isLeafNode(const dbase::MdxFile& mdx, const dbase::MdxTag& t, const uint8_t* b) {
    const size_t slot = 8 + size_t(dbase::dbf::get32(b)) * t.itemLength;
    return slot + 4 > mdx.blockBytes() || dbase::dbf::get32(b + slot) == 0;
}

// The entry such a reader lands on when it searches sought in tag t:
// its record number, or 0 when the leaf it reaches has no key at least
// sought.
inline uint32_t countedSearch(dbase::MdxFile& mdx, const dbase::MdxTag& t, const uint8_t* sought) {
    uint32_t page = t.root;
    for (int depth = 0; depth < 64; ++depth) {
        const uint8_t* b = mdx.node(page);
        const uint32_t n = dbase::dbf::get32(b);
        const bool leaf = isLeafNode(mdx, t, b);
        uint32_t i = 0;
        for (; i < n; ++i) {
            int c = countedCompare(t.keyType, b + 8 + size_t(i) * t.itemLength + 4, sought,
                                   t.keyLength);
            if ((t.descending ? -c : c) >= 0) break;
        }
        if (leaf) return i < n ? dbase::dbf::get32(b + 8 + size_t(i) * t.itemLength) : 0;
        page = dbase::dbf::get32(b + 8 + size_t(i) * t.itemLength);  // i == n: rightmost
    }
    return 0;
}

// Every distinct key of every tag of the table's index, searched by such a
// reader, must land on the first entry holding it (the lowest record with
// that key). Returns the keys it misses, at most five.
inline std::vector<std::string> keysMissedByCountedSearch(dbase::Env& env,
                                                          const std::string& dbfPath) {
    auto mdx = indexOf(env, dbfPath);
    if (!mdx) return {"pas d'index"};
    std::vector<std::string> missed;
    for (size_t ti = 0; ti < mdx->tags().size() && missed.size() < 5; ++ti) {
        const dbase::MdxTag& t = mdx->tags()[ti];
        std::vector<std::pair<std::vector<uint8_t>, uint32_t>> firsts;
        mdx->scan(int(ti), [&](const uint8_t* key, uint32_t recno) {
            if (firsts.empty() || t.order().keys(firsts.back().first.data(), key) != 0)
                firsts.push_back({std::vector<uint8_t>(key, key + t.keyLength), recno});
        });
        for (const auto& [key, recno] : firsts) {
            uint32_t landed = countedSearch(*mdx, t, key.data());
            if (landed != recno && missed.size() < 5)
                missed.push_back(t.name + " : clé " +
                                 dbase::describeKey(t.keyType, key.data(), t.keyLength) +
                                 " trouvée sur l'enregistrement " + std::to_string(landed) +
                                 " au lieu de " + std::to_string(recno));
        }
    }
    return missed;
}

// Rewrites byte 1 of every numeric key of the index file (leaves and
// interior nodes) as earlier versions of this layer wrote it: the digits
// stored, without the zeros that end them (100 counted 1, 0.05 counted 1).
// Returns how many keys changed.
inline size_t writeOlderDigitCounts(dbase::Env& env, const std::string& mdxPath) {
    std::vector<std::pair<uint64_t, uint8_t>> changes;  // file offset, byte
    {
        auto mdx = dbase::MdxFile::open(env, mdxPath, dbase::Access::ReadOnly);
        for (const dbase::MdxTag& t : mdx->tags()) {
            if (t.keyType != 'N') continue;
            std::vector<uint32_t> pages{t.root};
            while (!pages.empty()) {
                uint32_t page = pages.back();
                pages.pop_back();
                const uint8_t* b = mdx->node(page);
                const uint32_t n = dbase::dbf::get32(b);
                const bool leaf = isLeafNode(*mdx, t, b);
                for (uint32_t i = 0; i <= n; ++i) {
                    const uint8_t* e = b + 8 + size_t(i) * t.itemLength;
                    if (!leaf) pages.push_back(dbase::dbf::get32(e));
                    if (i == n) break;
                    const uint8_t* k = e + 4;
                    int digits = 0;
                    for (int d = 0; d < 20; ++d)
                        if ((d % 2 == 0 ? k[2 + d / 2] >> 4 : k[2 + d / 2] & 15) != 0)
                            digits = d + 1;
                    if (digits == 0) continue;
                    uint8_t older = uint8_t((k[1] & 0x80) | (digits << 2) | 1);
                    if (older != k[1])
                        changes.push_back({uint64_t(page) * 512 + size_t(k - b) + 1, older});
                }
            }
        }
    }
    auto f = env.open(mdxPath, dbase::Access::ReadWrite);
    for (const auto& [off, byte] : changes) f->write(off, &byte, 1);
    return changes.size();
}

// The odometer table of the data set: reading, day, bus.
inline std::vector<dbase::FieldSpec> kmFields() {
    return {{"KM_KM", 'N', 19, 4}, {"KM_DATE", 'D', 8, 0}, {"KM_BUS_ID", 'N', 11, 0}};
}
inline const char* kKmKey = "STR(99999999-VAL(DTOS(KM_DATE)),8)+STR(KM_BUS_ID,11)";

struct Reading {
    double km;
    dbase::Date day;
    int bus;
};

// A table of readings written in bulk, as the data tool writes it: day by
// day, buses in order within a day.
inline void writeReadings(dbase::Env& env, const std::string& path, int days, int buses) {
    auto t = dbase::DbfTable::create(env, path, kmFields());
    std::vector<uint8_t> all;
    dbase::Date first{2026, 1, 1};
    for (int d = 0; d < days; ++d)
        for (int b = 1; b <= buses; ++b) {
            std::vector<uint8_t> r = t->blankRecord();
            t->encode(r, 0, double(1000 * b + d));
            t->encode(r, 1, first.addDays(d));
            t->encode(r, 2, double(b));
            all.insert(all.end(), r.begin(), r.end());
        }
    t->appendRecords(all.data(), static_cast<uint32_t>(days * buses));
}

// A small table of readings written one record at a time (twenty buses a
// day, reading i on day i / 20), with the production index built for `tags`.
inline void seedReadings(dbase::MemEnv& env, const std::string& path, int rows,
                         const std::vector<dbase::TagDef>& tags) {
    auto t = dbase::DbfTable::create(env, path, kmFields());
    for (int i = 0; i < rows; ++i) {
        std::vector<uint8_t> r = t->blankRecord();
        t->encode(r, 0, double(i));
        t->encode(r, 1, dbase::Date{2026, 1, 1}.addDays(i / 20));
        t->encode(r, 2, double(i % 20 + 1));
        t->appendRecord(r.data());
    }
    dbase::buildProductionIndex(env, path, tags);
}

// The live records of the table in the odometer tag's order, computed
// without the index: newest day first, then by bus.
inline std::vector<uint32_t> modelOrder(const dbase::Table& t) {
    std::vector<std::tuple<int64_t, double, uint32_t>> v;
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
        if (t.isDeleted(r)) continue;
        dbase::FieldValue d = t.get(r, 1);
        int64_t jd = dbase::isNull(d) ? INT64_MAX : -std::get<dbase::Date>(d).julianDay();
        dbase::FieldValue b = t.get(r, 2);
        v.emplace_back(jd, dbase::isNull(b) ? 0 : std::get<double>(b), r);
    }
    std::sort(v.begin(), v.end());
    std::vector<uint32_t> out;
    for (auto& e : v) out.push_back(std::get<2>(e));
    return out;
}

inline void expectOrder(const dbase::Tag& tag, const std::vector<uint32_t>& want) {
    ASSERT_EQ(tag.size(), want.size());
    for (uint32_t p = 0; p < want.size(); ++p) {
        ASSERT_EQ(tag.recnoAt(p), want[p]) << "position " << p;
        ASSERT_EQ(tag.positionOf(want[p]), p);
    }
}

inline dbase::RecordImage reading(const dbase::Table& t, double km, dbase::Date day, int bus) {
    dbase::RecordImage img = t.blank();
    t.set(img, 0, km);
    t.set(img, 1, day);
    t.set(img, 2, double(bus));
    return img;
}

}  // namespace indextest
