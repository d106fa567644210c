// Helpers of the index tests: small tables built record by record, a
// temporary directory, and the independent check of a table's index.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/Table.h"
#include "dbase/TestUtil.h"

namespace indextest {

// A temporary directory removed with its contents.
using testutil::TempDir;

// The problems the independent checker finds in the index of the table at
// dbfPath (read-only; nothing is written).
inline std::vector<std::string> indexProblems(dbase::Env& env, const std::string& dbfPath) {
    auto dbf = dbase::DbfTable::open(env, dbfPath, dbase::Access::ReadOnly);
    std::string stem = dbase::baseName(dbfPath);
    stem = stem.substr(0, stem.find_last_of('.'));
    std::string name = env.findNoCase(dbase::dirName(dbfPath), stem + ".MDX");
    if (name.empty()) return {"pas d'index"};
    auto mdx = dbase::MdxFile::open(env, dbase::joinPath(dbase::dirName(dbfPath), name),
                                    dbase::Access::ReadOnly);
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
