// Several users of one database: each has its connection, its data module
// with every table open, and the watch that shows it the others' changes.
// What one stores reaches the other's open cursors, the current row and
// what is being typed kept, and the overview is computed again; a lost
// connection is told naming the server, the row being typed kept, and the
// next action connects again; a program killed in the middle of a change
// leaves the database as before or after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/ChangeWatch.h"
#include "database/StoredChange.h"
#include "database/Udata.h"
#include "database/cursor/Conversions.h"
#include "database/cursor/TField.h"
#include "database/dbase/Error.h"
#include "database/demo/DemoFleet.h"
#include "database/fleet/FleetOverview.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerSchema.h"
#include "database/pg/ServerTables.h"
#include "support/DemoExport.h"
#include "support/ScriptedBoxes.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace corvanel::test {
namespace {

// How long a test waits for what comes at the event loop's next turns:
// generous, for a loaded machine (how fast is the benchmarks' business).
constexpr int kPatienceMs = 5000;

// Runs the event loop until done() holds; false when it never did.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kPatienceMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for a while, for what must not happen.
void idle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// The time between two actions of a user: a connection refused is not
// tried again within a second.
void userPause() {
    QThread::msleep(1100);
}

// A server of the test's own, which it stops and starts again (the shared
// test server serves other tests meanwhile): scripts/pg-test-server.sh.
// Its state stands below the shared server's, whose stop (the test
// command's end, also after a crash of this process) stops it too.
class OwnServer {
  public:
    OwnServer()
        : state_(std::filesystem::path(CORVANEL_BINARY_DIR) / "pg-test" / "own" /
                 (std::to_string(::getpid()) + "-" + std::to_string(++made_))) {
        std::filesystem::create_directories(state_);
        run("start");
        std::ifstream in(state_ / "host");
        std::getline(in, host_);
    }
    ~OwnServer() {
        try {
            run("stop");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        std::error_code ignored;
        std::filesystem::remove_all(state_, ignored);
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    void halt() { run("halt"); }
    void resume() { run("resume"); }
    std::string conninfo(const std::string& dbname) const {
        return "host=" + host_ + " user=postgres dbname=" + dbname;
    }

  private:
    void run(const char* action) {
        const std::string command = std::string(CORVANEL_SOURCE_DIR "/scripts/pg-test-server.sh ") +
                                    action + " '" + state_.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error(std::string("pg-test-server.sh ") + action + " a échoué");
    }
    static inline int made_ = 0;
    std::filesystem::path state_;
    std::string host_;
};

// One user of the database, as the program opens it.
struct User {
    User(const std::string& conninfo, Boxes& boxes, const Conversions& conv)
        : connection(conninfo), tables(connection), data(tables, boxes, conv) {
        for (TTable* t : data.tables()) t->open();
        watch = std::make_unique<pg::ChangeWatch>(connection, tables, data);
        watch->onRefreshed = [this](const std::vector<std::string>& names) {
            heard.insert(heard.end(), names.begin(), names.end());
            if (onRefreshed) onRefreshed();
        };
    }
    QString text(const cat::Field& f) const { return data.field(f).asString(); }
    bool heardOf(const std::string& table) const {
        return std::find(heard.begin(), heard.end(), table) != heard.end();
    }

    pg::Connection connection;
    pg::ServerTables tables;
    Tdata data;
    std::unique_ptr<pg::ChangeWatch> watch;  // after the data module: gone first
    std::vector<std::string> heard;          // the tables refreshed, in order
    std::function<void()> onRefreshed;
};

class SharedDatabase : public ::testing::Test {
  protected:
    SharedDatabase() : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)) {
        exportDemo(dataDir_, db_.conninfo(), 6);
    }
    std::unique_ptr<User> user(const std::string& extra = {}) {
        return std::make_unique<User>(db_.conninfo() + extra, boxes_, conv_);
    }
    void terminate(User& u) {
        pg::Connection admin(serverConninfo("postgres"));
        admin.exec("SELECT pg_terminate_backend($1::int)",
                   {std::to_string(u.connection.backendPid())});
    }
    // Whether new sessions of the test's database are let in.
    void letIn(bool on) {
        pg::Connection admin(serverConninfo("postgres"));
        admin.exec("ALTER DATABASE " + pg::Connection::quoteIdentifier(db_.name()) +
                   " ALLOW_CONNECTIONS " + (on ? "true" : "false"));
    }
    int storedRows(const char* table) {
        pg::Connection c(db_.conninfo());
        return std::stoi(std::string(
            c.exec("SELECT count(*) FROM " + pg::Connection::quoteIdentifier(table)).value(0, 0)));
    }
    static void addReading(Tdata& d, int bus, const QDate& day, double km) {
        d.Tkm.append();
        d.field(cat::km::KM_BUS_ID).setAsInteger(bus);
        d.field(cat::km::KM_DATE).setAsDate(day);
        d.field(cat::km::KM_KM).setAsFloat(km);
        d.Tkm.post();
    }
    // The current reading as the grid's row shows it.
    static std::string reading(const User& u) {
        return (u.text(cat::km::KM_DATE) + "|" + u.text(cat::km::KM_BUS_ID) + "|" +
                u.text(cat::km::KM_KM))
            .toStdString();
    }

    TestDatabase db_;
    TempDir tmp_{"shared"};
    const std::string dataDir_ = tmp_.path().string() + "/data";
    ScriptedBoxes boxes_;
    Conversions conv_;
};

TEST_F(SharedDatabase, TheExportMakesEveryTableTellItsChanges) {
    pg::Connection c(db_.conninfo());
    const pg::Result r = c.exec(
        "SELECT count(DISTINCT tgrelid) FROM pg_trigger WHERE tgname = 'corvanel_notify_change'");
    EXPECT_EQ(std::stoul(std::string(r.value(0, 0))), schema().size());
    // A database exported before the triggers: the program makes them when
    // it may; a user who may not works on, without them.
    for (const TableSchema& t : schema())
        c.exec("DROP TRIGGER corvanel_notify_change ON " +
               pg::Connection::quoteIdentifier(pg::tableName(t)));
    // Roles belong to the whole server: this one is named after the database.
    const std::string clerk = db_.name() + "_clerk";
    const std::string role = pg::Connection::quoteIdentifier(clerk);
    c.exec("CREATE ROLE " + role + " LOGIN");
    c.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
    {
        pg::Connection limited(db_.conninfo() + " user=" + clerk);
        EXPECT_FALSE(pg::ensureChangeNotices(limited));
        EXPECT_EQ(limited.exec("SELECT 1").value(0, 0), "1");  // still usable
    }
    EXPECT_TRUE(pg::ensureChangeNotices(c));
    EXPECT_EQ(std::stoul(std::string(c.exec("SELECT count(DISTINCT tgrelid) FROM pg_trigger "
                                            "WHERE tgname = 'corvanel_notify_change'")
                                         .value(0, 0))),
              schema().size());
    // A change stored by one session reaches another listening, naming the
    // table, with the writer's process.
    pg::Connection listener(db_.conninfo());
    listener.listen(pg::kChangeChannel);
    c.exec("UPDATE t_bus SET bus_numpl = bus_numpl WHERE bus_id = 1");
    std::vector<pg::Notification> got;
    ASSERT_TRUE(waitFor([&] {
        for (const pg::Notification& n : listener.notifications()) got.push_back(n);
        return !got.empty();
    }));
    EXPECT_EQ(got[0].channel, pg::kChangeChannel);
    EXPECT_EQ(got[0].payload, "t_bus");
    EXPECT_EQ(got[0].pid, c.backendPid());
    c.exec("DROP OWNED BY " + role);
    c.exec("DROP ROLE " + role);
}

TEST_F(SharedDatabase, OthersChangesReachTheOpenCursorKeepingItsPlace) {
    auto a = user();
    auto b = user();
    ASSERT_TRUE(a->watch->live());
    // The other user's change, then what the first user's cursor shows.
    // rowsAdded: rows the table gains; shift: how far the current row
    // moves; followsOther: the current row is then the one the other
    // user's cursor stands on (the same row changed, or the neighbour of a
    // deleted one), else the row as it was.
    struct Case {
        const char* name;
        std::function<void(User& other)> change;
        int rowsAdded;
        int shift;
        bool followsOther;
    };
    const std::vector<Case> cases = {
        {"relevé ajouté avant la ligne courante",
         [](User& o) { addReading(o.data, 1, QDate(2031, 1, 1), 10); }, 1, 1, false},
        {"ligne courante modifiée",
         [](User& o) {
             o.data.Tkm.edit();
             o.data.field(cat::km::KM_KM).setAsFloat(777777);
             o.data.Tkm.post();
         },
         0, 0, true},
        {"ligne courante supprimée", [](User& o) { o.data.Tkm.deleteRecord(); }, -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->data.Tkm.first();
        for (int k = 0; k < 5; ++k) a->data.Tkm.next();
        const int row = a->data.Tkm.currentRow();
        const int rows = a->data.Tkm.rowCount();
        const std::string current = reading(*a);
        // The other user stands on the same reading.
        b->data.Tkm.moveTo(row);
        ASSERT_EQ(reading(*b), current);
        c.change(*b);
        const std::string expected = c.followsOther ? reading(*b) : current;
        if (c.followsOther) {
            ASSERT_NE(expected, current);  // what is to be seen is new
        }

        ASSERT_TRUE(waitFor([&] {
            return a->data.Tkm.rowCount() == rows + c.rowsAdded && reading(*a) == expected;
        })) << "vu : "
            << reading(*a) << " sur " << a->data.Tkm.rowCount() << " lignes";
        EXPECT_EQ(a->data.Tkm.currentRow(), row + c.shift);
        EXPECT_EQ(a->data.Tkm.state(), DataSetState::Browse);
    }
    EXPECT_TRUE(a->heardOf("t_km"));
}

TEST_F(SharedDatabase, WhatIsBeingTypedStaysUntilItsPostOrCancel) {
    auto a = user();
    auto b = user();
    struct Case {
        const char* name;
        std::function<void(Tdata&)> start;
        std::function<void(Tdata&)> finish;
        QString typed;
    };
    const std::vector<Case> cases = {
        {"modification enregistrée",
         [](Tdata& d) {
             d.Tbus.locate(cat::bus::BUS_ID, QVariant(2));
             d.Tbus.edit();
         },
         [](Tdata& d) { d.Tbus.post(); }, QStringLiteral("TAPÉ-A")},
        {"nouveau bus abandonné", [](Tdata& d) { d.Tbus.append(); },
         [](Tdata& d) { d.Tbus.cancel(); }, QStringLiteral("NOUVEAU-A")},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataSetState before = DataSetState::Browse;
        ASSERT_EQ(a->data.Tbus.state(), before);
        c.start(a->data);
        const DataSetState typing = a->data.Tbus.state();
        a->data.field(cat::bus::BUS_NUMPL).setAsString(c.typed);

        // The other user changes a bus and adds a reading; the reading is
        // seen at once, the bus being typed over stays as typed.
        const QString plate = QStringLiteral("CHANGÉ-B-%1").arg(++serial);
        ASSERT_TRUE(b->data.Tbus.locate(cat::bus::BUS_ID, QVariant(4)));
        b->data.Tbus.edit();
        b->data.field(cat::bus::BUS_NUMPL).setAsString(plate);
        b->data.Tbus.post();
        const int readings = a->data.Tkm.rowCount();
        addReading(b->data, 3, QDate(2031, 2, serial), 5);
        ASSERT_TRUE(waitFor([&] { return a->data.Tkm.rowCount() == readings + 1; }));
        idle(300);  // the refresh of the bus table waits
        EXPECT_EQ(a->data.Tbus.state(), typing);
        EXPECT_EQ(a->text(cat::bus::BUS_NUMPL), c.typed);

        c.finish(a->data);
        ASSERT_TRUE(waitFor([&] {
            return a->data.Tbus.findRow(QString::fromLatin1(cat::bus::BUS_NUMPL.name), plate) >= 0;
        }));
        EXPECT_EQ(a->data.Tbus.state(), DataSetState::Browse);
    }
    // The post reached the other user.
    ASSERT_TRUE(waitFor([&] {
        return b->data.Tbus.findRow(QString::fromLatin1(cat::bus::BUS_NUMPL.name),
                                    QStringLiteral("TAPÉ-A")) >= 0;
    }));
    EXPECT_FALSE(b->data.Tbus.holds(QString::fromLatin1(cat::bus::BUS_NUMPL.name),
                                    QStringLiteral("NOUVEAU-A")));
}

TEST_F(SharedDatabase, TheOverviewIsComputedAgainAndOwnChangesAreNotEchoed) {
    auto a = user();
    auto b = user();
    const QDate today = QDate::currentDate();
    std::vector<OverviewRow> shown = computeFleetOverview(a->data, today);
    const std::vector<OverviewRow> first = shown;
    a->onRefreshed = [&] { shown = computeFleetOverview(a->data, today); };

    addReading(b->data, 1, today.addDays(1), 987654);
    const std::vector<OverviewRow> expected = computeFleetOverview(b->data, today);
    ASSERT_TRUE(waitFor([&] {
        if (shown.size() != expected.size()) return false;
        for (size_t r = 0; r < shown.size(); ++r)
            if (shown[r].cells != expected[r].cells) return false;
        return true;
    }));
    bool differs = false;
    for (size_t r = 0; r < first.size(); ++r) differs = differs || first[r].cells != shown[r].cells;
    EXPECT_TRUE(differs);
    EXPECT_FALSE(b->heardOf("t_km"));  // its own reading

    // A's own change: B hears of it, A does not read it again.
    a->heard.clear();
    addReading(a->data, 2, today.addDays(1), 5);
    ASSERT_TRUE(waitFor([&] { return b->heardOf("t_km"); }));
    idle(100);
    EXPECT_FALSE(a->heardOf("t_km"));
}

TEST_F(SharedDatabase, ALostConnectionIsToldAndTheNextActionConnectsAgain) {
    // The password of the connection string is never shown (the test
    // server trusts its users and ignores it).
    auto a = user(" password=motdepasse-secret");
    auto b = user();
    const std::string lost = "La connexion au serveur PostgreSQL (" + a->connection.server() +
                             ") est perdue ; vos saisies sont gardées, réessayez";
    EXPECT_NE(a->connection.server().find(db_.name()), std::string::npos);

    // How the server goes away, and how many posts fail before it is back.
    struct Case {
        const char* name;
        bool away;  // no new session let in until the second post
    };
    int serial = 0;
    for (const Case& c : {Case{"session terminée", false}, Case{"serveur injoignable", true}}) {
        SCOPED_TRACE(c.name);
        const QString plate = QStringLiteral("PERDU-%1").arg(++serial);
        ASSERT_TRUE(a->data.Tbus.locate(cat::bus::BUS_ID, QVariant(3)));
        a->data.Tbus.edit();
        a->data.field(cat::bus::BUS_NUMPL).setAsString(plate);
        if (c.away) letIn(false);
        terminate(*a);
        for (int attempt = 0; attempt < (c.away ? 2 : 1); ++attempt) {
            userPause();
            try {
                a->data.Tbus.post();
                ADD_FAILURE() << "enregistré sans serveur";
            } catch (const DataError& e) {
                const std::string message = e.message().toStdString();
                EXPECT_NE(message.find(lost), std::string::npos) << message;
                EXPECT_EQ(message.find("motdepasse"), std::string::npos) << message;
            }
            EXPECT_EQ(a->data.Tbus.state(), DataSetState::Edit);
            EXPECT_EQ(a->text(cat::bus::BUS_NUMPL), plate);
        }
        if (c.away) letIn(true);
        userPause();
        a->data.Tbus.post();
        EXPECT_EQ(a->data.Tbus.state(), DataSetState::Browse);
        EXPECT_EQ(a->text(cat::bus::BUS_NUMPL), plate);
        ASSERT_TRUE(waitFor([&] {
            return b->data.Tbus.findRow(QString::fromLatin1(cat::bus::BUS_NUMPL.name), plate) >= 0;
        }));
        // Listening again: the other user's reading reaches the cursor.
        const int readings = a->data.Tkm.rowCount();
        addReading(b->data, 5, QDate(2032, 3, serial), 1);
        EXPECT_TRUE(waitFor([&] { return a->data.Tkm.rowCount() == readings + 1; }));
    }
}

TEST_F(SharedDatabase, AServerStoppedAndStartedAgainIsFoundAgain) {
    OwnServer server;
    {
        pg::Connection admin(server.conninfo("postgres"));
        admin.exec("CREATE DATABASE flotte");
        pg::Connection c(server.conninfo("flotte"));
        pg::exportFolder(dbase::Env::posix(), dataDir_, c, false);
    }
    User a(server.conninfo("flotte"), boxes_, conv_);

    // Stopped in the middle of an edit: the post is told lost, the edit
    // stays; once the server is back, the next post stores it.
    ASSERT_TRUE(a.data.Tbus.locate(cat::bus::BUS_ID, QVariant(2)));
    a.data.Tbus.edit();
    a.data.field(cat::bus::BUS_NUMPL).setAsString(QStringLiteral("ARRÊT"));
    server.halt();
    try {
        a.data.Tbus.post();
        ADD_FAILURE() << "enregistré sans serveur";
    } catch (const DataError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("est perdue ; vos saisies sont gardées")))
            << e.message().toStdString();
    }
    EXPECT_EQ(a.data.Tbus.state(), DataSetState::Edit);
    EXPECT_EQ(a.text(cat::bus::BUS_NUMPL), QStringLiteral("ARRÊT"));
    server.resume();
    userPause();
    a.data.Tbus.post();
    EXPECT_EQ(a.data.Tbus.state(), DataSetState::Browse);
    {
        pg::Connection c(server.conninfo("flotte"));
        EXPECT_EQ(c.exec("SELECT bus_numpl FROM t_bus WHERE bus_id = 2").value(0, 0), "ARRÊT");
    }

    // Stopped and started while nobody acts: the watch connects again by
    // itself and shows what was stored meanwhile.
    const int readings = a.data.Tkm.rowCount();
    server.halt();
    idle(300);
    server.resume();
    {
        User b(server.conninfo("flotte"), boxes_, conv_);
        addReading(b.data, 1, QDate(2035, 1, 1), 1);
    }
    EXPECT_TRUE(waitFor([&] { return a.data.Tkm.rowCount() == readings + 1; }));
}

TEST_F(SharedDatabase, AChangeLostInFlightIsNotStoredAndNotFinishedOutsideItsTransaction) {
    pg::Connection c(db_.conninfo());
    pg::ServerTables store(c);
    auto km = store.openTable(tableSchema(cat::km::table), true);
    const int before = storedRows("t_km");
    auto add = [&](int bus) {
        auto image = km->blank();
        km->setImageValue(*image, km->fieldIndex(cat::km::KM_BUS_ID.name), double(bus));
        km->setImageValue(*image, km->fieldIndex(cat::km::KM_DATE.name), dbase::Date{2033, 1, 1});
        km->insert(*image);
    };
    store.beginChange();
    add(1);
    {
        pg::Connection admin(db_.conninfo());
        admin.exec("SELECT pg_terminate_backend($1::int)", {std::to_string(c.backendPid())});
    }
    // Every write of the lost change is refused, also once the server is
    // there again: none of them may be stored on its own.
    for (int bus : {2, 3}) {
        try {
            add(bus);
            ADD_FAILURE() << "écriture hors de sa transaction";
        } catch (const dbase::Error& e) {
            EXPECT_EQ(e.kind(), dbase::Error::Kind::Io);
            EXPECT_EQ(e.code(), ENOTCONN);
        }
    }
    EXPECT_THROW(store.commitChange(), dbase::Error);
    EXPECT_FALSE(store.inChange());
    EXPECT_EQ(storedRows("t_km"), before);
    // The next write connects again and is stored.
    km = store.openTable(tableSchema(cat::km::table), true);
    add(4);
    EXPECT_EQ(storedRows("t_km"), before + 1);
}

TEST_F(SharedDatabase, AProgramKilledInTheMiddleOfAChangeLeavesItWholeOrAbsent) {
    // The day's readings of every bus as one change, the program killed
    // before its commit or right after it.
    struct Case {
        const char* name;
        bool committed;
    };
    const int buses = 6;
    int day = 0;
    for (const Case& c : {Case{"tué avant la fin", false}, Case{"tué après la fin", true}}) {
        SCOPED_TRACE(c.name);
        const int before = storedRows("t_km");
        const dbase::Date date{2034, 1, ++day};
        const std::string iso = "2034-01-0" + std::to_string(day);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child: libpq and the store only, no test machinery.
            ::close(ready[0]);
            try {
                pg::Connection conn(db_.conninfo());
                pg::ServerTables store(conn);
                auto km = store.openTable(tableSchema(cat::km::table), true);
                store.beginChange();
                for (int bus = 1; bus <= buses; ++bus) {
                    auto image = km->blank();
                    km->setImageValue(*image, km->fieldIndex(cat::km::KM_BUS_ID.name), double(bus));
                    km->setImageValue(*image, km->fieldIndex(cat::km::KM_DATE.name), date);
                    km->insert(*image);
                    // Half the rows written: the moment to kill it.
                    if (!c.committed && bus == buses / 2) {
                        (void)!::write(ready[1], "x", 1);
                        ::pause();
                    }
                }
                store.commitChange();
                if (c.committed) (void)!::write(ready[1], "x", 1);
            } catch (...) {
                ::_exit(2);
            }
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        // The server ends the killed session; its transaction rolled back.
        pg::Connection c2(db_.conninfo());
        ASSERT_TRUE(waitFor([&] {
            return c2.exec(
                         "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND state LIKE 'idle in transaction%'")
                       .value(0, 0) == "0";
        }));
        const int after = storedRows("t_km");
        EXPECT_EQ(after, c.committed ? before + buses : before);
        const pg::Result ofDay = c2.exec("SELECT count(*) FROM t_km WHERE km_date = $1", {iso});
        EXPECT_EQ(std::stoi(std::string(ofDay.value(0, 0))), c.committed ? buses : 0);
    }
}

}  // namespace
}  // namespace corvanel::test
