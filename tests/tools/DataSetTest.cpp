// The empty data set made by createTables: files, fields, formats, refusal
// of an existing directory and clean failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/MemoFile.h"
#include "support/TempDir.h"
#include "tests/tools/TableReader.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using testing::readTable;

// Gathers the bare names of the directory's direct entries into a sorted set, so comparisons
// ignore the order the file system lists them in; std::filesystem throws if the directory is
// missing.
std::set<std::string> listDir(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The file names of a data set, case as the program opens them.
const std::set<std::string> kTableFiles = {
    "t_analyse.DBF",        "t_article.DBF",         "t_header.DBF",      "t_bus.DBF",
    "t_type_operation.DBF", "t_entretien.DBF",       "t_km.DBF",          "t_proprietaire.DBF",
    "t_type_bus.DBF",       "t_detail_commande.DBF", "t_operation.dbf",   "t_bus_operation.dbf",
    "t_controle.DBF",       "T_cpville.DBF",         "t_fournisseur.dbf", "t_tempo.DBF",
};

// The index name keeps the stem's case but always ends in upper-case MDX: "t_operation.dbf" gives
// "t_operation.MDX", "T_cpville.DBF" gives "T_cpville.MDX". That makes 16 tables, 2 memo files and
// 16 indexes, 34 names in all.
TEST(CreateTables, WritesEveryFileOfTheSetWithItsCase) {
    TempDir tmp("dataset");
    createTables(dbase::Env::posix(), (tmp / "data").string());

    std::set<std::string> expected = kTableFiles;
    expected.insert({"t_entretien.DBT", "t_header.DBT"});  // the two tables with memos
    for (const auto& f : kTableFiles) expected.insert(f.substr(0, f.rfind('.')) + ".MDX");
    EXPECT_EQ(listDir(tmp / "data"), expected);

    // dataSetFiles must name exactly the files created; equal sizes of the vector and of the set
    // built from it prove no name is listed twice.
    const std::vector<std::string> files = dataSetFiles();
    std::set<std::string> fromSchema(files.begin(), files.end());
    EXPECT_EQ(fromSchema.size(), files.size());
    EXPECT_EQ(fromSchema, expected);
}

TEST(CreateTables, TablesHoldExactlyTheCatalogueFieldsAndNoRecord) {
    TempDir tmp("dataset");
    const std::string dir = (tmp / "data").string();
    createTables(dbase::Env::posix(), dir);
    for (const auto& t : schema()) {
        SCOPED_TRACE(t.fileName);
        auto rows = readTable(dbase::Env::posix(), dir, t);
        // ASSERT rather than EXPECT, because the loop below indexes rows.fields by the catalogue's
        // count and would run past the end if fewer fields were read.
        ASSERT_EQ(rows.fields.size(), t.fields.size());
        for (size_t i = 0; i < t.fields.size(); ++i) {
            const auto& want = t.fields[i].storage;
            const auto& got = rows.fields[i];
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.type, want.type);
            EXPECT_EQ(int(got.length), int(want.length)) << want.name;
            EXPECT_EQ(int(got.decimals), int(want.decimals)) << want.name;
        }
        EXPECT_TRUE(rows.rows.empty());
        EXPECT_EQ(rows.version, t.hasMemo() ? 0x8B : 0x03);  // dBase IV, memo file or not
        EXPECT_EQ(rows.languageId, 0x57);                    // Windows-1252
        // The production index flag must be set in each header, matching the .MDX file written
        // beside each table.
        EXPECT_TRUE(rows.indexFlag);
        if (t.hasMemo()) {
            auto memo =
                dbase::MemoFile::open(dbase::Env::posix(), dir + "/" + t.memoFileName(),
                                      dbase::Access::ReadOnly, dbase::MemoFile::Style::DBase4);
            // A memo file with no memo yet is just its header block: a block size of 512 and a
            // file length of 512 bytes.
            EXPECT_EQ(memo->blockSize(), 512u);
            EXPECT_EQ(fs::file_size(dir + "/" + t.memoFileName()), 512u);
        }
    }
}

// Every field kind stores the values the program gives it: identifiers and
// references the whole range of a signed 32-bit integer, CP_ID a signed
// 16-bit one, texts their full width in Windows-1252.
TEST(CreateTables, FieldsHoldTheirWholeRange) {
    dbase::MemEnv env;
    createTables(env, "data");
    for (const auto& t : schema()) {
        auto dbf = dbase::DbfTable::open(env, "data/" + t.fileName, dbase::Access::ReadWrite);
        // One record buffer serves every field of the table; each value is encoded into it and
        // decoded straight back, so every check is a round trip of a single value.
        std::vector<uint8_t> rec = dbf->blankRecord();
        for (size_t i = 0; i < t.fields.size(); ++i) {
            const FieldSchema& f = t.fields[i];
            SCOPED_TRACE(t.fileName + " " + f.storage.name);
            const int fi = static_cast<int>(i);
            std::vector<dbase::FieldValue> values;
            values.reserve(4);
            auto add = [&](const dbase::FieldValue& v) { values.push_back(v); };
            switch (f.kind) {
                case FieldKind::Float:
                    // Floats with no decimals hold identifiers and references, so both ends of the
                    // signed 32-bit range, -2147483648 and 2147483647, must come back exactly;
                    // with decimals, 123456789.25 and -0.5 are exact in binary, so equality after
                    // decoding is a fair test.
                    if (f.storage.decimals == 0) {
                        add(double(INT32_MIN));
                        add(double(INT32_MAX));
                    } else {
                        add(123456789.25);
                        add(-0.5);
                    }
                    add(0.0);
                    break;
                case FieldKind::SmallInt:
                    add(-32768.0);
                    add(32767.0);
                    add(0.0);
                    break;
                case FieldKind::String:
                    add(std::string(f.storage.length, 'x'));
                    // In the UTF-8 source "é" takes two bytes but one in Windows-1252, so this
                    // value fills the field exactly only if it is stored in that code page: a
                    // 10-wide field gets 11 UTF-8 bytes that must fit in 10.
                    add(std::string("é") + std::string(f.storage.length - 1, 'e'));
                    break;
                case FieldKind::Date:
                    // The last day before 2000 and a leap day, both of which must survive the
                    // stored date form.
                    add(dbase::Date{1999, 12, 31});
                    add(dbase::Date{2024, 2, 29});
                    break;
                case FieldKind::Boolean:
                    add(true);
                    add(false);
                    break;
                case FieldKind::Memo:
                    add(dbase::MemoBlock{123456});
                    break;
            }
            // A default-constructed value, which every kind must store and return unchanged as
            // well.
            values.emplace_back();  // empty
            for (const auto& v : values) {
                dbf->encode(rec, fi, v);
                EXPECT_EQ(dbf->decode(rec.data(), fi), v);
            }
            if (f.kind == FieldKind::SmallInt) {
                // 1.5e10 lies beyond the 16-bit range, so encoding must throw dbase::Error rather
                // than store a wrapped or cut value.
                EXPECT_THROW(dbf->encode(rec, fi, 1.5e10), dbase::Error);
            }
            if (f.kind == FieldKind::String) {
                // One character over the width must be refused, not silently cut to fit.
                EXPECT_THROW(dbf->encode(rec, fi, std::string(f.storage.length + 1, 'x')),
                             dbase::Error);
            }
        }
    }
}

TEST(CreateTables, RefusesAnExistingDirectoryAndLeavesItAsItWas) {
    TempDir tmp("dataset");
    fs::create_directory(tmp / "data");
    std::ofstream(tmp / "data" / "t_bus.DBF") << "not a table";
    try {
        createTables(dbase::Env::posix(), (tmp / "data").string());
        FAIL() << "an existing directory was accepted";
    } catch (const dbase::Error& e) {
        EXPECT_EQ(e.kind(), dbase::Error::Kind::Invalid);
        EXPECT_NE(std::string(e.what()).find("existe déjà"), std::string::npos) << e.what();
    }
    // The listing and the unchanged bytes together show that the refusal neither added, removed
    // nor rewrote anything.
    EXPECT_EQ(listDir(tmp / "data"), std::set<std::string>{"t_bus.DBF"});
    std::ifstream in(tmp / "data" / "t_bus.DBF");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "not a table");

    // A plain file named like the directory is refused the same way.
    std::ofstream(tmp / "file") << "x";
    // The same refusal applies when the path exists but is a plain file, not a directory.
    EXPECT_THROW(createTables(dbase::Env::posix(), (tmp / "file").string()), dbase::Error);

    // In memory: any file of the set already there.
    dbase::MemEnv env;
    env.bytes("data/t_km.DBF") = {1, 2, 3};
    EXPECT_THROW(createTables(env, "data"), dbase::Error);
    EXPECT_EQ(env.bytes("data/t_km.DBF"), (std::vector<uint8_t>{1, 2, 3}));
    // t_bus.DBF still absent shows the check runs before any file is created, not only that
    // t_km.DBF was left alone.
    EXPECT_FALSE(env.exists("data/t_bus.DBF"));
}

// A write failing at any point of the creation leaves no file of the set.
TEST(CreateTables, AFailedCreationLeavesNothing) {
    // Each pass lets exactly writes writes succeed before the in-memory file system fails the next
    // one, so raising the budget one by one reaches every failure point until creation goes
    // through and the loop breaks; each failure must be an Io error and leave none of the set's
    // files behind.
    long writes = 0;
    for (;; ++writes) {
        SCOPED_TRACE(writes);
        dbase::MemEnv env;
        env.failWritesAfter(writes);
        try {
            createTables(env, "data");
            break;  // enough writes allowed: the creation went through
        } catch (const dbase::Error& e) {
            EXPECT_EQ(e.kind(), dbase::Error::Kind::Io);
        }
        for (const auto& f : dataSetFiles()) EXPECT_FALSE(env.exists("data/" + f)) << f;
        // Stops the test instead of looping forever if creation never succeeds.
        ASSERT_LT(writes, 100000);
    }
    // 16 tables plus 2 memo files give the 18.
    EXPECT_GE(writes, 18);  // at least one write per table and memo file

    TempDir tmp("dataset");
    // Two missing levels: creation must fail with Io and, as checked below, make no parent
    // directory along the way.
    const fs::path missingParent = tmp / "absent" / "data";
    try {
        createTables(dbase::Env::posix(), missingParent.string());
        FAIL() << "created below a missing directory";
    } catch (const dbase::Error& e) {
        EXPECT_EQ(e.kind(), dbase::Error::Kind::Io);
    }
    EXPECT_FALSE(fs::exists(tmp / "absent"));
}

}  // namespace
}  // namespace corvanel
