// Moving a data folder onto a PostgreSQL server and back, through the data
// tool as a user runs it, against the throwaway server of the test command:
// the round trip field by field (a demo fleet, and the independent engine's
// files with their dangling references), the schema's guards on the server,
// a failure half-way leaving no table, the exit codes, and the connection
// string's password never printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "database/catalogue/DataSet.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/demo/DemoFleet.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerSchema.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "tools/TableReader.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestDatabase;

struct ToolRun {
    int code = -1;
    std::string out, err;
};

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs corvanel-data with the arguments; its output is kept apart.
ToolRun tool(const std::vector<std::string>& args) {
    static int serial = 0;
    const std::string base =
        (fs::temp_directory_path() /
         ("corvanel-pg-run-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
            .string();
    std::string cmd = shellQuoted(std::string(CORVANEL_BINARY_DIR) + "/tools/corvanel-data");
    for (const std::string& a : args) cmd += " " + shellQuoted(a);
    cmd += " >" + base + ".out 2>" + base + ".err";
    const int status = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(base + ".out"),
              slurp(base + ".err")};
    fs::remove(base + ".out");
    fs::remove(base + ".err");
    return r;
}

// The live records of a table, by identifier where it has one, else in
// file order; one value per catalogue field (Null where the file lacks it).
std::vector<std::vector<dbase::FieldValue>> liveRows(const std::string& dataDir,
                                                     const TableSchema& t) {
    const testing::TableRows rows = testing::readTable(dbase::Env::posix(), dataDir, t);
    std::vector<std::vector<dbase::FieldValue>> out;
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        if (rows.deleted[r]) continue;
        std::vector<dbase::FieldValue> v;
        for (const FieldSchema& f : t.fields) {
            const int k = rows.field(f.storage.name);
            v.push_back(k < 0 ? dbase::FieldValue(dbase::Null{}) : rows.rows[r][size_t(k)]);
        }
        out.push_back(std::move(v));
    }
    if (!t.identifier.empty())
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return testing::number(a[0]) < testing::number(b[0]);
        });
    return out;
}

// Whether two values are the same value (a number stored in fields of other
// widths included).
bool sameValue(const dbase::FieldValue& a, const dbase::FieldValue& b) {
    const bool an = std::holds_alternative<double>(a) || std::holds_alternative<int64_t>(a);
    const bool bn = std::holds_alternative<double>(b) || std::holds_alternative<int64_t>(b);
    if (an && bn) return testing::number(a) == testing::number(b);
    return a == b;
}

// Every table of `after` holds the live records of `before`, field by field.
void expectSameRecords(const std::string& before, const std::string& after) {
    for (const TableSchema& t : schema()) {
        SCOPED_TRACE(t.fileName);
        const auto a = liveRows(before, t), b = liveRows(after, t);
        ASSERT_EQ(a.size(), b.size());
        for (size_t r = 0; r < a.size(); ++r)
            for (size_t k = 0; k < t.fields.size(); ++k)
                ASSERT_TRUE(sameValue(a[r][k], b[r][k]))
                    << "record " << r << ", field " << t.fields[k].storage.name;
    }
}

std::vector<std::string> catalogueTablesOnServer(pg::Connection& c) {
    std::vector<std::string> found;
    for (const TableSchema& t : schema())
        if (c.exec("SELECT to_regclass($1) IS NOT NULL", {pg::tableName(t)}).value(0, 0) == "t")
            found.push_back(pg::tableName(t));
    return found;
}

std::string scalar(pg::Connection& c, const std::string& sql,
                   const std::vector<pg::Param>& p = {}) {
    return std::string(c.exec(sql, p).value(0, 0));
}

class ServerMove : public ::testing::Test {
  protected:
    void makeDemo(const std::string& dir, int buses) {
        DemoOptions o;
        o.buses = buses;
        o.years = 1;
        fs::create_directories(dir);
        createDemo(dbase::Env::posix(), dir + "/data", o);
    }

    TestDatabase db;
    TempDir tmp{"pg"};
};

TEST_F(ServerMove, DemoFleetGoesThereAndBackFieldByField) {
    makeDemo(tmp / "a", 6);
    const ToolRun out = tool({"export", tmp / "a", "--database", db.conninfo()});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_NE(out.out.find("t_km : "), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("NOT VALID"), std::string::npos) << "a demo fleet has no orphan";

    pg::Connection c(db.conninfo());
    // Row counts on the server equal the live records of each file.
    for (const TableSchema& t : schema())
        EXPECT_EQ(std::stoul(scalar(c, "SELECT count(*) FROM " +
                                           pg::Connection::quoteIdentifier(pg::tableName(t)))),
                  liveRows(tmp / "a/data", t).size())
            << t.fileName;

    const ToolRun back = tool({"import", "--database", db.conninfo(), tmp / "b"});
    ASSERT_EQ(back.code, 0) << back.err;
    expectSameRecords(tmp / "a/data", tmp / "b/data");
    const ToolRun check = tool({"check", tmp / "b"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    // The way back refuses a folder that exists, and leaves it.
    const ToolRun again = tool({"import", "--database", db.conninfo(), tmp / "b"});
    EXPECT_EQ(again.code, 3) << again.err;
}

TEST_F(ServerMove, ServerGuardsWhatTheDeletionGuardsGuard) {
    makeDemo(tmp / "a", 4);
    ASSERT_EQ(tool({"export", tmp / "a", "--database", db.conninfo()}).code, 0);
    pg::Connection c(db.conninfo());
    // A bus with readings cannot go.
    try {
        c.exec("DELETE FROM t_bus WHERE bus_id = $1", {"1"});
        ADD_FAILURE() << "bus 1 deleted despite its readings";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), "23503") << e.what();
    }
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM t_bus WHERE bus_id = 1"), "1");
    // A new bus takes the next identifier from the sequence; without
    // references it can go; a reading of a bus that does not exist is refused.
    EXPECT_EQ(scalar(c, "INSERT INTO t_bus (bus_numpl) VALUES ($1) RETURNING bus_id", {"NEW-1"}),
              "5");
    c.exec("DELETE FROM t_bus WHERE bus_id = $1", {"5"});
    try {
        c.exec("INSERT INTO t_km (rowid, km_bus_id, km_date) VALUES (0, $1, current_date)", {"99"});
        ADD_FAILURE() << "reading of a missing bus stored";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), "23503") << e.what();
    }
    // Each tag is an index in its key order, empty values where the
    // folder's key puts them (an empty day last, an empty bus first).
    EXPECT_NE(scalar(c, "SELECT indexdef FROM pg_indexes WHERE indexname = 'ikm_pk'")
                  .find("(km_date DESC NULLS LAST, km_bus_id NULLS FIRST, rowid)"),
              std::string::npos);
}

// The independent engine's tables, in a folder whose other tables are
// empty: their references to buses and models that do not exist are listed,
// kept, and checked from then on.
TEST_F(ServerMove, ForeignFilesKeepTheirOrphansAndComeBackEqual) {
    fs::create_directories(tmp / "a");
    createTables(dbase::Env::posix(), tmp / "a/data");
    const std::string from = std::string(CORVANEL_FIXTURES) + "/peer-engine/";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"xb_bus.DBF", "t_bus.DBF"},
        {"xb_bus.MDX", "t_bus.MDX"},
        {"xb_km.DBF", "t_km.DBF"},
        {"xb_km.MDX", "t_km.MDX"},
        {"xb_entretien.DBF", "t_entretien.DBF"},
        {"xb_entretien.DBT", "t_entretien.DBT"},
        {"xb_entretien.MDX", "t_entretien.MDX"}};
    for (const auto& [src, dst] : files)
        fs::copy_file(from + src, tmp / ("a/data/" + dst), fs::copy_options::overwrite_existing);

    const ToolRun out = tool({"export", tmp / "a", "--database", db.conninfo()});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_NE(out.out.find("NOT VALID"), std::string::npos) << out.out;
    // Bus 10 was deleted: its reading of the first day (row 10) is an orphan.
    EXPECT_NE(out.out.find("  t_km rowid 10 : km_bus_id = 10 absent de t_bus\n"), std::string::npos)
        << out.out;
    EXPECT_NE(out.out.find("  t_bus bus_id 1 : bus_tybuid = 2 absent de t_type_bus\n"),
              std::string::npos);

    pg::Connection c(db.conninfo());
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM t_km"), "1200");
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM t_bus"), "2700");
    EXPECT_EQ(scalar(c, "SELECT convalidated::text FROM pg_constraint WHERE conname = $1",
                     {"t_km_km_bus_id_fkey"}),
              "false");
    // New writes are checked all the same.
    try {
        c.exec("UPDATE t_km SET km_bus_id = 20 WHERE rowid = 11");
        ADD_FAILURE() << "reading moved to a missing bus";
    } catch (const pg::Error& e) {
        EXPECT_EQ(e.sqlState(), "23503");
    }
    // An old orphan row stays writable.
    c.exec("UPDATE t_km SET km_km = km_km + 1 WHERE rowid = 10");
    c.exec("UPDATE t_km SET km_km = km_km - 1 WHERE rowid = 10");

    const ToolRun back = tool({"import", "--database", db.conninfo(), tmp / "b"});
    ASSERT_EQ(back.code, 0) << back.err;
    expectSameRecords(tmp / "a/data", tmp / "b/data");
    EXPECT_EQ(tool({"check", tmp / "b"}).code, 0);
}

// An Env that, the first time the readings' file is read past its header,
// has the export's server connection cut by the server.
class CuttingEnv : public dbase::Env {
  public:
    CuttingEnv(std::function<void()> cut) : cut_(std::move(cut)) {}
    std::unique_ptr<dbase::File> open(const std::string& path, dbase::Access a) override {
        auto f = posix().open(path, a);
        if (path.find("t_km.DBF") == std::string::npos) return f;
        return std::make_unique<Cutting>(std::move(f), this);
    }
    std::unique_ptr<dbase::File> create(const std::string& p) override { return posix().create(p); }
    bool exists(const std::string& p) override { return posix().exists(p); }
    void remove(const std::string& p) override { posix().remove(p); }
    void rename(const std::string& from, const std::string& to) override {
        posix().rename(from, to);
    }
    std::unique_ptr<dbase::FileLock> lock(const std::string& p, bool exclusive,
                                          long* holder) override {
        return posix().lock(p, exclusive, holder);
    }
    std::string findNoCase(const std::string& d, const std::string& n) override {
        return posix().findNoCase(d, n);
    }

  private:
    struct Cutting : dbase::File {
        Cutting(std::unique_ptr<dbase::File> f, CuttingEnv* env) : f_(std::move(f)), env_(env) {}
        const std::string& path() const override { return f_->path(); }
        uint64_t size() const override { return f_->size(); }
        void read(uint64_t off, void* dst, size_t n) const override {
            // A bulk read: the records, past the header.
            if (n > 4096 && env_->cut_) std::exchange(env_->cut_, nullptr)();
            f_->read(off, dst, n);
        }
        void write(uint64_t off, const void* src, size_t n) override { f_->write(off, src, n); }
        void truncate(uint64_t s) override { f_->truncate(s); }
        void sync() override { f_->sync(); }
        bool writable() const override { return f_->writable(); }
        std::unique_ptr<dbase::File> f_;
        CuttingEnv* env_;
    };
    std::function<void()> cut_;
};

TEST_F(ServerMove, FailureHalfWayLeavesNoTable) {
    makeDemo(tmp / "a", 12);
    pg::Connection admin(db.conninfo());
    {
        SCOPED_TRACE("the connection dropped while the readings are sent");
        pg::Connection c(db.conninfo());
        const std::string pid = scalar(c, "SELECT pg_backend_pid()");
        CuttingEnv env([&] { admin.exec("SELECT pg_terminate_backend($1::int)", {pid}); });
        EXPECT_THROW(pg::exportFolder(env, tmp / "a/data", c, false), pg::Error);
        EXPECT_TRUE(catalogueTablesOnServer(admin).empty());
    }
    {
        SCOPED_TRACE("a value the column refuses, in the 14th table");
        auto cp = dbase::DbfTable::open(dbase::Env::posix(), tmp / "a/data/T_cpville.DBF",
                                        dbase::Access::ReadWrite);
        std::vector<uint8_t> rec(cp->record(1), cp->record(1) + cp->recordLength());
        cp->encode(rec, cp->fieldIndex("CP_ID"), 40000.0);  // beyond a 16-bit identifier
        cp->writeRecord(1, rec.data());
        cp.reset();
        const ToolRun out = tool({"export", tmp / "a", "--database", db.conninfo()});
        EXPECT_EQ(out.code, 1);
        EXPECT_NE(out.err.find("t_cpville"), std::string::npos) << out.err;
        EXPECT_NE(out.err.find("la base n'a pas été modifiée"), std::string::npos) << out.err;
        EXPECT_TRUE(catalogueTablesOnServer(admin).empty());
    }
}

TEST_F(ServerMove, ExistingTablesAreKeptUnlessReplaced) {
    makeDemo(tmp / "small", 3);
    makeDemo(tmp / "large", 9);
    ASSERT_EQ(tool({"export", tmp / "small", "--database", db.conninfo()}).code, 0);
    pg::Connection c(db.conninfo());
    const ToolRun refused = tool({"export", tmp / "large", "--database", db.conninfo()});
    EXPECT_EQ(refused.code, 3);
    EXPECT_NE(refused.err.find("t_bus"), std::string::npos) << refused.err;
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM t_bus"), "3");
    const ToolRun replaced =
        tool({"export", tmp / "large", "--database", db.conninfo(), "--replace"});
    EXPECT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM t_bus"), "9");

    struct Case {
        std::vector<std::string> args;
        int code;
    };
    for (const Case& k :
         std::vector<Case>{{{"export", tmp / "small"}, 2},
                           {{"export", "--database", db.conninfo()}, 2},
                           {{"export", tmp / "small", "--database", db.conninfo(), "--bogus"}, 2},
                           {{"import", tmp / "x", "--database", db.conninfo(), "--replace"}, 2},
                           {{"import", "--database"}, 2},
                           {{"export", tmp / "missing", "--database", db.conninfo()}, 1}}) {
        std::string line;
        for (const auto& a : k.args) line += a + " ";
        EXPECT_EQ(tool(k.args).code, k.code) << line;
    }
}

TEST_F(ServerMove, ReadingCommandsGiveTheSameLinesOnTheServer) {
    makeDemo(tmp / "a", 6);
    ASSERT_EQ(tool({"export", tmp / "a", "--database", db.conninfo()}).code, 0);
    // Each reading command: the same lines from the database as from the
    // folder it came from.
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"due"},
                                               {"due", "--days", "400", "--km", "50000"},
                                               {"due", "--csv"},
                                               {"overview"},
                                               {"check-km"}}) {
        std::string line;
        for (const auto& o : options) line += o + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> onFolder = options, onServer = options;
        onFolder.insert(onFolder.begin() + 1, tmp / "a");
        onServer.insert(onServer.begin() + 1, {"--database", db.conninfo()});
        const ToolRun folder = tool(onFolder), server = tool(onServer);
        EXPECT_EQ(folder.code, 0) << folder.err;
        EXPECT_EQ(server.code, 0) << server.err;
        EXPECT_EQ(server.out, folder.out);
    }
    EXPECT_FALSE(tool({"due", tmp / "a"}).out.empty()) << "a demo fleet has something due";
    // The commands about a folder's files refuse a database; so do the
    // reading commands given both.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check", "--database", db.conninfo()},
             {"reindex", "--database=" + db.conninfo()},
             {"create", tmp / "c", "--database", db.conninfo()},
             {"demo", tmp / "c", "--buses", "2", "--years", "1", "--database", db.conninfo()},
             {"due", tmp / "a", "--database", db.conninfo()},
             {"due", "--database"}}) {
        const ToolRun r = tool(args);
        EXPECT_EQ(r.code, 2) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
    }
    EXPECT_NE(tool({"check", "--database", db.conninfo()}).err.find("fichiers d'un dossier"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(tmp / "c"));
}

TEST_F(ServerMove, PasswordIsNeverPrinted) {
    makeDemo(tmp / "a", 2);
    const std::string host = test::testServerHost();
    const std::string secret = "Sekret-4711";
    struct Case {
        std::string conninfo;
        int code;
    };
    for (const Case& k :
         std::vector<Case>{{"host=" + host + " user=postgres dbname=nowhere password=" + secret, 1},
                           {"postgresql://postgres:" + secret + "@/nowhere?host=" + host, 1},
                           {"host=" + host + " password=" + secret + " dbname", 1},
                           {"postgresql://postgres:" + secret + "@/x?bogus=" + secret, 1}}) {
        for (const auto& args :
             {std::vector<std::string>{"export", tmp / "a", "--database", k.conninfo},
              std::vector<std::string>{"import", "--database", k.conninfo, tmp / "b"},
              std::vector<std::string>{"due", "--database", k.conninfo},
              std::vector<std::string>{"backup", "--database", k.conninfo, "--to",
                                       tmp / "x.zip"}}) {
            const ToolRun r = tool(args);
            EXPECT_EQ(r.code, k.code) << k.conninfo << "\n" << r.err;
            EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(tmp / "b/data")) << "nothing made on a failed import";
            EXPECT_FALSE(fs::exists(tmp / "x.zip")) << "nothing made on a failed backup";
        }
    }
}

// The value of field `name` in the first live record of t (the lowest
// identifier, or rowid), in the folder dataDir.
double firstValue(const std::string& dataDir, const TableSchema& t, const std::string& name) {
    for (size_t k = 0; k < t.fields.size(); ++k)
        if (t.fields[k].storage.name == name)
            return testing::number(liveRows(dataDir, t).at(0).at(k));
    ADD_FAILURE() << name << " not in " << t.fileName;
    return 0;
}

TEST_F(ServerMove, DatabaseBackupRestoresToAFolderWithTheSameRecords) {
    makeDemo(tmp / "a", 4);
    ASSERT_EQ(tool({"export", tmp / "a", "--database", db.conninfo()}).code, 0);
    const ToolRun saved = tool({"backup", "--database", db.conninfo(), "--to", tmp / "copie.zip"});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_NE(saved.out.find("16 tables"), std::string::npos) << saved.out;
    // The scratch folder the server's tables went through is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), {}), 2);

    const ToolRun restored = tool({"restore", tmp / "copie.zip", tmp / "b"});
    ASSERT_EQ(restored.code, 0) << restored.out << restored.err;
    EXPECT_NE(restored.out.find("(base PostgreSQL)"), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("Toutes les tables sont correctes"), std::string::npos);
    expectSameRecords(tmp / "a/data", tmp / "b/data");
}

TEST_F(ServerMove, DatabaseBackupIsOneSnapshotWhileAnotherClientWrites) {
    makeDemo(tmp / "a", 4);
    ASSERT_EQ(tool({"export", tmp / "a", "--database", db.conninfo()}).code, 0);
    const TableSchema& km = tableSchema(cat::km::table);
    const TableSchema& article = tableSchema(cat::article::table);
    const double km0 = firstValue(tmp / "a/data", km, "KM_KM");
    const double price0 = firstValue(tmp / "a/data", article, "ART_PXUNI");

    // Another client adds 1 to the first reading and to the first article's
    // price, both in each of its transactions: any one snapshot shows both
    // raised by the same amount.
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    auto first = [](const TableSchema& t) {
        const std::string table = pg::Connection::quoteIdentifier(pg::tableName(t));
        const std::string key = pg::Connection::quoteIdentifier(pg::keyColumn(t));
        return " WHERE " + key + " = (SELECT min(" + key + ") FROM " + table + ")";
    };
    std::thread writer([&] {
        pg::Connection c(db.conninfo());
        while (!stop) {
            c.exec("BEGIN");
            c.exec("UPDATE t_km SET km_km = km_km + 1" + first(km));
            c.exec("UPDATE t_article SET art_pxuni = art_pxuni + 1" + first(article));
            c.exec("COMMIT");
            ++committed;
        }
    });
    auto waitFor = [&](int n) {
        while (committed < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    waitFor(5);
    const ToolRun saved = tool({"backup", "--database", db.conninfo(), "--to", tmp / "copie.zip"});
    const int afterBackup = committed;
    waitFor(afterBackup + 5);
    stop = true;
    writer.join();
    ASSERT_EQ(saved.code, 0) << saved.err;

    ASSERT_EQ(tool({"restore", tmp / "copie.zip", tmp / "b"}).code, 0);
    const double raised = firstValue(tmp / "b/data", km, "KM_KM") - km0;
    // (A price has decimals: the difference is whole to the float's precision.)
    EXPECT_NEAR(firstValue(tmp / "b/data", article, "ART_PXUNI") - price0, raised, 1e-6);
    EXPECT_GE(raised, 5);
    EXPECT_LE(raised, afterBackup);
}

}  // namespace
}  // namespace corvanel
