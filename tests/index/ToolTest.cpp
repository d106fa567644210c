// corvanel-data check and reindex, run as commands: on a demo fleet before
// and after edits through the storage layer, on damaged and missing index
// files, and on tables written without indexes by python3-dbf.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "IndexTestUtil.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"

using namespace dbase;
using namespace indextest;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs a command line, its output (stdout and stderr) captured.
Outcome run(const std::string& cmd, const TempDir& dir) {
    const std::string log = dir.file("command.log");
    int status = std::system((cmd + " > '" + log + "' 2>&1").c_str());
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream f(log);
    std::stringstream ss;
    ss << f.rdbuf();
    r.out = ss.str();
    return r;
}

const std::string kTool = std::string(CORVANEL_BINARY_DIR) + "/tools/corvanel-data";

Outcome tool(const std::string& args, const TempDir& dir) {
    return run("'" + kTool + "' " + args, dir);
}

std::string dataFile(const TempDir& dir, const std::string& name) {
    std::string found = Env::posix().findNoCase(dir.file("data"), name);
    return dir.file("data") + "/" + (found.empty() ? name : found);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(Tool, DemoFleetChecksBeforeAndAfterEditsAndDamage) {
    TempDir dir;
    ASSERT_EQ(tool("demo '" + dir.path() + "' --buses 12 --years 1", dir).code, 0);
    Outcome c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 0) << c.out;
    EXPECT_EQ(count(c.out, " : correct ("), 16u) << c.out;

    // Edits through the storage layer on several tables.
    std::mt19937 rng(3);
    for (const auto& s : corvanel::schema()) {
        auto t = Table::open(Env::posix(), dataFile(dir, s.fileName), Access::ReadWrite);
        const uint32_t n = t->recordCount();
        for (int i = 0; i < 40 && n > 0; ++i) {
            uint32_t r = 1 + rng() % n;
            RecordImage img = t->image(r);
            switch (rng() % 3) {
                case 0:
                    t->remove(r);
                    break;
                case 1: {
                    // A new value in the tag's first field (an identifier or the day).
                    const auto& f = t->dbf().fields()[0];
                    if (f.type == 'N') t->set(img, 0, double(rng() % 5000));
                    if (s.cursor == "Tkm") t->set(img, 1, Date{2020, 1, 1}.addDays(rng() % 500));
                    t->update(r, img);
                    break;
                }
                default:
                    t->append(img);
                    break;
            }
        }
    }
    c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 0) << c.out;

    // A key byte altered in the odometer index: found, named, repaired.
    {
        auto mdx = MdxFile::open(Env::posix(), dataFile(dir, "t_km.MDX"), Access::ReadOnly);
        const MdxTag& t = mdx->tags()[0];
        uint32_t page = t.root;
        for (;;) {  // down to the leftmost leaf
            const uint8_t* b = mdx->node(page);
            uint32_t n = dbf::get32(b);
            if (dbf::get32(b + 8 + n * t.itemLength) == 0) break;
            page = dbf::get32(b + 8);
        }
        mdx.reset();
        std::fstream f(dataFile(dir, "t_km.MDX"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(page) * 512 + 8 + 4 + 2);
        f.put('#');
    }
    c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 1) << c.out;
    EXPECT_NE(c.out.find("t_km.DBF : ERREUR"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("corvanel-data reindex"), std::string::npos) << c.out;
    EXPECT_EQ(count(c.out, " : correct ("), 15u) << c.out;

    // A missing index, the table still declaring one.
    fs::remove(dataFile(dir, "t_bus.MDX"));
    c = tool("check '" + dir.path() + "'", dir);
    EXPECT_NE(c.out.find("t_bus.DBF : ERREUR"), std::string::npos) << c.out;

    Outcome ri = tool("reindex '" + dir.path() + "'", dir);
    EXPECT_EQ(ri.code, 0) << ri.out;
    EXPECT_EQ(count(ri.out, "index reconstruit"), 16u) << ri.out;
    c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 0) << c.out;
    EXPECT_NO_THROW(Table::open(Env::posix(), dataFile(dir, "t_bus.DBF"), Access::ReadOnly));
}

// A demo fleet's indexes searched as other engines search them (numeric
// keys compared on the stored digit count, one descent): every key found.
// The same indexes with the digit counts earlier versions wrote still check
// sound, though such engines find 101 as 100; reindex writes them anew.
TEST(Tool, ReindexCorrectsDigitCountsOfEarlierVersions) {
    TempDir dir;
    ASSERT_EQ(tool("demo '" + dir.path() + "' --buses 120 --years 1", dir).code, 0);
    auto mdxOf = [&](const std::string& dbfName) {
        return dataFile(dir, dbfName.substr(0, dbfName.find_last_of('.')) + ".MDX");
    };
    size_t changed = 0;
    for (const auto& s : corvanel::schema()) {
        auto missed = keysMissedByCountedSearch(Env::posix(), dataFile(dir, s.fileName));
        EXPECT_TRUE(missed.empty()) << s.fileName << "\n" << joined(missed);
        changed += writeOlderDigitCounts(Env::posix(), mdxOf(s.fileName));
    }
    ASSERT_GT(changed, 0u);
    Outcome c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 0) << c.out;
    size_t tablesMissing = 0;
    for (const auto& s : corvanel::schema())
        if (!keysMissedByCountedSearch(Env::posix(), dataFile(dir, s.fileName)).empty())
            ++tablesMissing;
    EXPECT_GE(tablesMissing, 1u);

    Outcome ri = tool("reindex '" + dir.path() + "'", dir);
    EXPECT_EQ(ri.code, 0) << ri.out;
    for (const auto& s : corvanel::schema()) {
        auto missed = keysMissedByCountedSearch(Env::posix(), dataFile(dir, s.fileName));
        EXPECT_TRUE(missed.empty()) << s.fileName << "\n" << joined(missed);
    }
    c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 0) << c.out;
}

TEST(Tool, CommandLineErrors) {
    TempDir dir;
    EXPECT_EQ(tool("check", dir).code, 2);
    EXPECT_EQ(tool("reindex a b", dir).code, 2);
    Outcome c = tool("check '" + dir.file("nowhere") + "'", dir);
    EXPECT_EQ(c.code, 1);
    EXPECT_NE(c.out.find("n'existe pas"), std::string::npos) << c.out;
    // A data set with its tables missing is faulty, table by table.
    fs::create_directories(dir.file("data"));
    c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 1);
    EXPECT_EQ(count(c.out, "fichier introuvable"), 16u) << c.out;
}

// The sixteen tables written by python3-dbf (dBase III, no index files), plus
// one table unknown to the catalogue: reindex creates the catalogue's tags,
// check accepts them, and the tables open in the tag's order.
TEST(Tool, ReindexTablesWrittenByPythonDbf) {
    TempDir dir;
    fs::create_directories(dir.file("data"));
    {
        std::ofstream layout(dir.file("layout.txt"));
        for (const auto& s : corvanel::schema()) {
            layout << s.fileName << ";" << (s.cursor == "Tkm" ? 600 : 40);
            for (const auto& f : s.fields) {
                layout << ";" << f.storage.name << " ";
                switch (f.storage.type) {
                    case 'C':
                        layout << "C(" << int(f.storage.length) << ")";
                        break;
                    case 'N':
                    case 'F':
                        layout << "N(" << int(f.storage.length) << "," << int(f.storage.decimals)
                               << ")";
                        break;
                    default:
                        layout << f.storage.type;
                        break;
                }
            }
            layout << "\n";
        }
        layout << "notes.dbf;5;TEXTE C(20)\n";
    }
    Outcome py = run("/usr/bin/python3 '" + std::string(CORVANEL_SOURCE_DIR) +
                         "/tests/index/make_dbf_tables.py' '" + dir.file("data") + "' '" +
                         dir.file("layout.txt") + "'",
                     dir);
    ASSERT_EQ(py.code, 0) << py.out;
    for (const auto& s : corvanel::schema()) {
        auto dbf = DbfTable::open(Env::posix(), dataFile(dir, s.fileName), Access::ReadOnly);
        EXPECT_FALSE(dbf->productionIndexFlag());
    }

    Outcome ri = tool("reindex '" + dir.path() + "'", dir);
    EXPECT_EQ(ri.code, 0) << ri.out;
    EXPECT_EQ(count(ri.out, "index créé d'après le catalogue"), 16u) << ri.out;
    EXPECT_NE(ri.out.find("notes.dbf : aucun index connu"), std::string::npos) << ri.out;
    Outcome c = tool("check '" + dir.path() + "'", dir);
    EXPECT_EQ(c.code, 0) << c.out;

    for (const auto& s : corvanel::schema()) {
        auto t = Table::open(Env::posix(), dataFile(dir, s.fileName), Access::ReadOnly);
        const Tag* tag = t->tag(s.tag.name);
        ASSERT_NE(tag, nullptr) << s.fileName;
        EXPECT_EQ(tag->size(), t->recordCount()) << s.fileName;
    }
    // Readings: newest day first (blank days last), then by bus.
    auto km = Table::open(Env::posix(), dataFile(dir, "t_km.DBF"), Access::ReadOnly);
    const Tag* tag = km->tag("IKM_PK");
    auto sortKey = [&](uint32_t r) {
        FieldValue d = km->get(r, 1), b = km->get(r, 2);
        int64_t rank = isNull(d) ? INT64_MAX : -std::get<Date>(d).julianDay();
        double bus = isNull(b) ? 0 : std::get<double>(b);
        return std::make_tuple(rank, bus, r);
    };
    for (uint32_t p = 1; p < tag->size(); ++p)
        ASSERT_LT(sortKey(tag->recnoAt(p - 1)), sortKey(tag->recnoAt(p))) << "position " << p;
}
