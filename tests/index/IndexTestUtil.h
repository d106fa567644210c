// Helpers of the index tests: small tables built record by record, a
// temporary directory, and the independent check of a table's index.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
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

}  // namespace indextest
