// reindex cut short at every step of its work, through a file system in
// memory: killed after the 1st, 2nd, ... k-th file operation, or with the
// power lost there (any unflushed write or folder entry kept or lost). Every
// index is then the old one or the new one, whole, and check accepts the
// folder; a reindex that reported success survives the power cut; a reindex
// run again completes over whatever the crash left.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Table.h"
#include "database/demo/DemoFleet.h"
#include "tools/corvanel-data/TableIndexes.h"

namespace corvanel::tool {
namespace {

const std::string kDir = "data";

std::vector<TableFile> catalogueTables() {
    std::vector<TableFile> out;
    for (const TableSchema& t : schema()) out.push_back({t.fileName, &t});
    return out;
}

// Every index file of the folder by name; a missing one holds no bytes.
using Indexes = std::map<std::string, std::vector<uint8_t>>;

Indexes indexes(dbase::MemEnv& env) {
    Indexes out;
    for (const TableSchema& t : schema()) {
        const std::string path = dbase::joinPath(kDir, t.mdxFileName());
        out[t.mdxFileName()] = env.exists(path) ? env.bytes(path) : std::vector<uint8_t>{};
    }
    return out;
}

void copyFolder(dbase::MemEnv& from, dbase::MemEnv& to) {
    for (const std::string& f : dataSetFiles()) {
        const std::string p = dbase::joinPath(kDir, f);
        to.bytes(p) = from.bytes(p);
    }
}

// Reindexes every table as the command does; true when every one reported
// success.
bool reindexAll(dbase::Env& env) {
    bool ok = true;
    for (const TableFile& t : catalogueTables()) {
        std::string done;
        ok = reindexTable(env, kDir, t, done).empty() && ok;
    }
    return ok;
}

// What check finds wrong, one line per faulty table; empty when it accepts
// the folder.
std::vector<std::string> checkAll(dbase::Env& env) {
    std::vector<std::string> faults;
    for (const TableFile& t : catalogueTables()) {
        std::string summary;
        const std::string fault = checkTable(env, kDir, t, summary);
        if (!fault.empty()) faults.push_back(t.name + " : " + fault);
    }
    return faults;
}

// A small demo fleet whose readings were then changed in place (rows
// removed and added through the storage layer), so that its index trees
// differ from the ones a rebuild writes.
void seed(dbase::MemEnv& env) {
    DemoOptions options;
    options.buses = 4;
    options.years = 1;
    options.today = dbase::Date{2026, 6, 15};
    createDemo(env, kDir, options);
    auto km = dbase::Table::open(env, dbase::joinPath(kDir, tableSchema(cat::km::table).fileName),
                                 dbase::Access::ReadWrite);
    for (uint32_t r = 3; r <= km->recordCount(); r += 97) km->remove(r);
    for (uint32_t r = 5; r < 400; r += 41) km->append(km->image(r));
}

class ReindexCrash : public ::testing::Test {
  protected:
    void SetUp() override {
        seed(base_);
        ASSERT_TRUE(checkAll(base_).empty()) << checkAll(base_).front();
        old_ = indexes(base_);
        dbase::MemEnv env;
        copyFolder(base_, env);
        const long start = env.operations();
        ASSERT_TRUE(reindexAll(env));
        total_ = env.operations() - start;
        fresh_ = indexes(env);
        const std::string km = tableSchema(cat::km::table).mdxFileName();
        ASSERT_NE(fresh_.at(km), old_.at(km));  // the rebuild is told from the old index
        ASSERT_GT(total_, long(schema().size()) * 3);
    }

    // Every index file is the old one or the new one, and check accepts the
    // folder.
    void expectOldOrNew(dbase::MemEnv& env) {
        const Indexes now = indexes(env);
        for (const auto& [name, bytes] : now)
            EXPECT_TRUE(bytes == old_.at(name) || bytes == fresh_.at(name)) << name;
        const std::vector<std::string> faults = checkAll(env);
        EXPECT_TRUE(faults.empty()) << faults.front();
    }

    dbase::MemEnv base_;
    Indexes old_, fresh_;
    long total_ = 0;
};

TEST_F(ReindexCrash, KilledAtAnyStepLeavesTheOldIndexOrTheNewOne) {
    // The readings' index, the one the rebuild changes: kept old by the
    // early kills, new in place after the later ones.
    const std::string km = tableSchema(cat::km::table).mdxFileName();
    int oldKept = 0, newInPlace = 0;
    for (long k = 0; k <= total_; ++k) {
        SCOPED_TRACE("killed after operation " + std::to_string(k));
        dbase::MemEnv env;
        copyFolder(base_, env);
        env.crashAfter(k);
        const bool ok = reindexAll(env);
        env.crashAfter(-1);
        EXPECT_EQ(ok, k == total_);
        expectOldOrNew(env);
        const Indexes now = indexes(env);
        oldKept += now.at(km) == old_.at(km);
        newInPlace += !ok && now.at(km) == fresh_.at(km);
        // A reindex run again completes, whatever the crash left beside
        // the indexes.
        EXPECT_TRUE(reindexAll(env));
        EXPECT_EQ(indexes(env), fresh_);
        EXPECT_TRUE(checkAll(env).empty());
    }
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newInPlace, 0);
}

TEST_F(ReindexCrash, PowerCutAtAnyStepLeavesTheOldIndexOrTheNewOne) {
    for (long k = 0; k <= total_; ++k) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("power lost after operation " + std::to_string(k) + ", seed " +
                         std::to_string(seed));
            dbase::MemEnv env;
            copyFolder(base_, env);
            env.settle();
            env.crashAfter(k);
            const bool ok = reindexAll(env);
            env.powerCut(seed);
            expectOldOrNew(env);
            // What reindex reported done is on the disk.
            if (ok) {
                EXPECT_EQ(indexes(env), fresh_);
            }
        }
    }
}

}  // namespace
}  // namespace corvanel::tool
