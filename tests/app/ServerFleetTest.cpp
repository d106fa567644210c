// The program opening its fleet on a PostgreSQL server: the connection
// string as libpq reads it (a service file included), the database's
// tables checked, and a failure told with the database and its server but
// never a password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QTest>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/Application.h"
#include "app/ServerFleet.h"
#include "database/Udata.h"
#include "database/cursor/Conversions.h"
#include "database/dbase/File.h"
#include "database/fleet/FleetOverview.h"
#include "support/DemoExport.h"
#include "support/ScriptedBoxes.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace corvanel::test {
namespace {

// A password easy to spot in any text: each test that uses it checks that it never shows up in an
// error box, a fleet name or a window title, and the password-file test also makes it a role's
// real password.
constexpr const char* kSecret = "Sekret-4711";

class ServerFleetTest : public ::testing::Test {
  protected:
    // A demo fleet of three buses exported to db_.
    void exportDemo() { test::exportDemo(dataDir_, db_.conninfo(), 3); }

    TestDatabase db_;
    TempDir tmp_{"server-fleet"};
    // Built from tmp_, so it depends on tmp_ being declared above it: members are initialised in
    // declaration order, and tmp_ must exist before its path is read.
    const std::string dataDir_ = tmp_.path().string() + "/data";
    // Records the boxes the program shows and replays scripted answers; the loops clear it before
    // each case so every check sees only that case's boxes.
    ScriptedBoxes boxes_;
};

TEST_F(ServerFleetTest, OpensTheFleetAsTheConnectionStringSays) {
    exportDemo();
    const std::string host = testServerHost();
    // A service file names the server, the database and the user.
    const std::string services = tmp_.path().string() + "/pg_service.conf";
    // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
    // before libpq can read the file.
    std::ofstream(services) << "[depot]\nhost=" << host << "\nuser=postgres\ndbname=" << db_.name()
                            << "\n";
    ::setenv("PGSERVICEFILE", services.c_str(), 1);
    struct Case {
        const char* name;
        std::string conninfo;
    };
    // Each string names the same server and database in its own way; the URI leaves the host part
    // empty and passes the host as a query parameter.
    const Case cases[] = {
        {"chaîne clé=valeur", db_.conninfo()},
        {"URI", "postgresql://postgres@/" + db_.name() + "?host=" + host},
        {"service", "service=depot"},
        // The test server trusts its socket: the password is not asked, but
        // it must never be shown.
        {"mot de passe dans la chaîne", db_.conninfo() + " password=" + kSecret},
        {"TLS préféré, sans TLS sur un socket", db_.conninfo() + " sslmode=prefer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // An empty optional means the fleet could not be opened, and the reason is in the error
        // boxes, which the assertion prints.
        std::optional<ServerFleet> fleet =
            openServerFleet(QString::fromStdString(c.conninfo), boxes_);
        ASSERT_TRUE(fleet.has_value()) << boxes_.errors().join('\n').toStdString();
        EXPECT_TRUE(boxes_.shown().empty());
        // The name is built from the database and server that were actually reached, so the
        // service case gives the same name even though its string mentions neither.
        EXPECT_EQ(fleet->name, QString::fromStdString("base " + db_.name() + " sur " + host));
        // The program over it: the main window names the database.
        const Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
        // The same Application class that runs over a data folder, here over the server's tables.
        Application app(*fleet->tables, boxes_, conv);
        for (TTable* t : app.data().tables()) t->open();
        // Three buses, the count passed to exportDemo.
        EXPECT_EQ(app.data().Tbus.rowCount(), 3);
        const QString title = serverTitle(app.Fprinc().windowTitle(), fleet->name);
        EXPECT_TRUE(title.endsWith(fleet->name)) << title.toStdString();
        EXPECT_FALSE(title.contains(QLatin1String(kSecret)));
    }
    ::unsetenv("PGSERVICEFILE");
}

TEST_F(ServerFleetTest, TheMainWindowShowsWhatItShowsOnTheFolder) {
    exportDemo();
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
    std::vector<std::vector<std::array<QString, 6>>> shown;
    std::optional<ServerFleet> fleet =
        openServerFleet(QString::fromStdString(db_.conninfo()), boxes_);
    ASSERT_TRUE(fleet.has_value());
    // shown[0] holds the folder's rows and shown[1] the server's, so the final comparison treats
    // the folder as the reference.
    for (bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "serveur" : "dossier");
        auto app = onServer
                       ? std::make_unique<Application>(*fleet->tables, boxes_, conv)
                       : std::make_unique<Application>(dbase::Env::posix(), dataDir_, boxes_, conv);
        app->Fprinc().ShowMain();
        // QTRY_VERIFY keeps running the event loop until the condition holds, so the window has
        // activated once and its overview has finished computing before the rows are read.
        QTRY_VERIFY(app->Fprinc().activations() == 1);
        QTRY_VERIFY(!app->Fprinc().overviewPending());
        std::vector<std::array<QString, 6>> cells;
        // Only the six displayed cells are compared, not the other fields of each row.
        for (const OverviewRow& row : app->Fprinc().overview()) cells.push_back(row.cells);
        shown.push_back(cells);
        app->Fprinc().close();
    }
    EXPECT_TRUE(boxes_.errors().isEmpty()) << boxes_.errors().join('\n').toStdString();
    // Three rows for the three demo buses; the server rows must then match them cell for cell and
    // in the same order.
    ASSERT_EQ(shown[0].size(), 3u);
    EXPECT_EQ(shown[1], shown[0]);
}

TEST_F(ServerFleetTest, AnotherUsersReadingAppearsInTheOpenListAndTheOverview) {
    exportDemo();
    // Uses today's date, not a fixed one, because the other user's reading is dated relative to
    // today.
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate::currentDate());
    const QString conninfo = QString::fromStdString(db_.conninfo());
    // This program, watching; the other user's program stores a reading.
    std::optional<ServerFleet> mine = openServerFleet(conninfo, boxes_);
    // A second fleet on the same connection string acts as another user's program with its own
    // connection.
    std::optional<ServerFleet> theirs = openServerFleet(conninfo, boxes_);
    ASSERT_TRUE(mine && theirs);
    Application app(*mine->tables, boxes_, conv);
    app.Fprinc().ShowMain();
    QTRY_VERIFY(app.Fprinc().activations() == 1);
    QTRY_VERIFY(!app.Fprinc().overviewPending());
    // The watch is started only once the first overview is done, and live() must hold before the
    // other user writes anything.
    const std::unique_ptr<pg::ChangeWatch> watch = watchServerFleet(*mine, app, boxes_);
    ASSERT_TRUE(watch && watch->live());
    TTable& km = app.data().Tkm;
    km.open();
    // The reading count before the other user posts, so the list can be seen to gain exactly one
    // row.
    const int rows = km.rowCount();
    std::vector<std::array<QString, 6>> before;
    for (const OverviewRow& row : app.Fprinc().overview()) before.push_back(row.cells);

    // A data module without a window is enough for the other user, who only stores a row.
    Tdata other(*theirs->tables, boxes_, conv);
    other.Tkm.open();
    other.Tkm.append();
    other.field(cat::km::KM_BUS_ID).setAsInteger(1);
    // Dated tomorrow with an unusual kilometre count, so the test expects this reading to be the
    // one the overview shows for bus 1.
    other.field(cat::km::KM_DATE).setAsDate(QDate::currentDate().addDays(1));
    other.field(cat::km::KM_KM).setAsFloat(987654);
    other.Tkm.post();

    // The list and the overview, by themselves.
    QTRY_COMPARE(km.rowCount(), rows + 1);
    // Recomputes the cells on every call, because QTRY_VERIFY evaluates its condition again and
    // again while waiting.
    const auto shown = [&] {
        std::vector<std::array<QString, 6>> cells;
        for (const OverviewRow& row : app.Fprinc().overview()) cells.push_back(row.cells);
        return cells;
    };
    // Checking the pending flag alone could pass before the recomputation has started; requiring
    // different cells as well waits for the new overview.
    QTRY_VERIFY(!app.Fprinc().overviewPending() && shown() != before);
    // Returns the fifth cell of bus 1's row, or an empty string when bus 1 is not shown.
    const auto kmOfBus1 = [&] {
        for (const OverviewRow& row : app.Fprinc().overview())
            if (row.busId == 1) return row.cells[4];
        return QString();
    };
    // Stripping every non-digit makes the check independent of digit grouping or a unit in the
    // cell; for example, "987 654 km" becomes "987654".
    EXPECT_TRUE(kmOfBus1().remove(QRegularExpression(QStringLiteral("\\D"))) == "987654")
        << kmOfBus1().toStdString();
    EXPECT_TRUE(boxes_.errors().isEmpty()) << boxes_.errors().join('\n').toStdString();
    app.Fprinc().close();
}

// A role of the test server that must give its password (the server
// otherwise trusts its socket): a line of its own at the top of the
// server's client authentication file, taken out again at the end.
class PasswordRole {
  public:
    // The process id in the role name keeps roles from concurrent test runs apart.
    PasswordRole(const TestDatabase& db, const std::string& password)
        : db_(db), name_("corvanel_pw_" + std::to_string(::getpid())) {
        pg::Connection admin(db.conninfo());
        // Asks the server where its client authentication file is, then keeps that file's full
        // text so the destructor can write it back.
        hbaFile_ = std::string(admin.exec("SHOW hba_file").value(0, 0));
        std::ifstream in(hbaFile_);
        // istreambuf_iterator copies the raw characters, blanks and line ends included, so the
        // file can be restored exactly.
        original_.assign(std::istreambuf_iterator<char>(in), {});
        admin.exec("CREATE ROLE " + name_ + " LOGIN PASSWORD " + literal(password));
        admin.exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + name_);
        admin.exec("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + name_);
        // The new line is put before the existing ones because PostgreSQL applies the first
        // matching line: only this role on the local socket must give a password, and everyone
        // else keeps the old rules.
        std::ofstream(hbaFile_) << "local all " << name_ << " scram-sha-256\n" << original_;
        // Without a reload, the server keeps using the file it had already read.
        admin.exec("SELECT pg_reload_conf()");
    }
    // Restores the file and reloads before dropping the role; errors become test failures instead
    // of exceptions, since an exception leaving a destructor would end the program.
    ~PasswordRole() {
        std::ofstream(hbaFile_) << original_;
        try {
            pg::Connection admin(db_.conninfo());
            admin.exec("SELECT pg_reload_conf()");
            admin.exec("DROP OWNED BY " + name_);
            admin.exec("DROP ROLE " + name_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "rôle de test non supprimé : " << e.what();
        }
    }
    const std::string& name() const { return name_; }

  private:
    static std::string literal(const std::string& text) { return "'" + text + "'"; }

    // A reference, so the TestDatabase must outlive this object.
    const TestDatabase& db_;
    std::string name_;
    std::string hbaFile_;
    std::string original_;
};

TEST_F(ServerFleetTest, APasswordComesFromAPasswordFileOrAService) {
    exportDemo();
    const std::string host = testServerHost();
    // Created before the password files are written, as they name this role.
    PasswordRole role(db_, kSecret);
    const std::string dir = tmp_.path().string();
    // The password file libpq reads (it must be private to its owner).
    const std::string passfile = dir + "/pgpass";
    std::ofstream(passfile) << "*:*:*:" << role.name() << ":" << kSecret << "\n";
    // libpq ignores a password file that group or others can read, so without 0600 every
    // password-file case would fail to open.
    ASSERT_EQ(::chmod(passfile.c_str(), 0600), 0);
    const std::string wrongfile = dir + "/pgpass-wrong";
    std::ofstream(wrongfile) << "*:*:*:" << role.name() << ":not-it\n";
    ASSERT_EQ(::chmod(wrongfile.c_str(), 0600), 0);
    // The service names its own password file, so the service case needs no password in its
    // string.
    const std::string services = dir + "/pg_service.conf";
    std::ofstream(services) << "[depot]\nhost=" << host << "\ndbname=" << db_.name()
                            << "\nuser=" << role.name() << "\npassfile=" << passfile << "\n";
    ::setenv("PGSERVICEFILE", services.c_str(), 1);
    // No password from the environment: only what each string names.
    ::setenv("PGPASSFILE", (dir + "/none").c_str(), 1);
    // Names the role but gives no password; PGPASSFILE points to a file that is never created, so
    // only the source a case adds can supply one.
    const std::string base = "host=" + host + " dbname=" + db_.name() + " user=" + role.name();
    struct Case {
        const char* name;
        std::string conninfo;
        bool opens;
    };
    // Only the two cases whose password source is missing or wrong are expected to fail.
    const Case cases[] = {
        {"fichier de mots de passe", base + " passfile=" + passfile, true},
        {"service", "service=depot", true},
        {"mauvais mot de passe", base + " passfile=" + wrongfile, false},
        {"sans mot de passe", base, false},
        {"mot de passe dans la chaîne", base + " password=" + kSecret, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        std::optional<ServerFleet> fleet =
            openServerFleet(QString::fromStdString(c.conninfo), boxes_);
        EXPECT_EQ(fleet.has_value(), c.opens) << boxes_.errors().join('\n').toStdString();
        // Each error box must name the database, which tells the user which connection failed, and
        // must never contain the password.
        for (const QString& text : boxes_.errors()) {
            EXPECT_FALSE(text.contains(QLatin1String(kSecret))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromStdString(db_.name()))) << text.toStdString();
        }
        if (!fleet) continue;
        EXPECT_FALSE(fleet->name.contains(QLatin1String(kSecret)));
        // The role reads and writes the fleet.
        const Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
        Application app(*fleet->tables, boxes_, conv);
        for (TTable* t : app.data().tables()) t->open();
        app.data().Tbus.append();
        // Fields are looked up by the table name joined to the field name.
        app.data().field(QStringLiteral("TbusBUS_NUMPL")).setAsString(QStringLiteral("PW-1"));
        app.data().Tbus.post();
        // The answer is queued before the delete because the guard asks for confirmation; deleting
        // PW-1 again leaves the three demo buses for the next case.
        boxes_.answer(BoxAnswer::Yes);  // the guard's question
        app.data().Tbus.deleteRecord();
        EXPECT_TRUE(boxes_.errors().isEmpty());
    }
    ::unsetenv("PGSERVICEFILE");
    ::unsetenv("PGPASSFILE");
}

TEST_F(ServerFleetTest, AFailureNamesTheServerButNeverThePassword) {
    const std::string host = testServerHost();
    struct Case {
        const char* name;
        std::string conninfo;
        const char* said;  // a part of the message
    };
    // No exportDemo in this test, so db_ holds no fleet tables and the message names the missing
    // table t_analyse; the unreadable string ends with a keyword that has no value.
    const Case cases[] = {
        {"base absente", "host=" + host + " user=postgres dbname=nowhere password=" + kSecret,
         "base nowhere sur "},
        {"URI, base absente",
         "postgresql://postgres:" + std::string(kSecret) + "@/nowhere?host=" + host,
         "base nowhere sur "},
        {"base sans les tables de la flotte", db_.conninfo() + " password=" + kSecret, "t_analyse"},
        {"chaîne illisible", "host=" + host + " password=" + kSecret + " dbname",
         "chaîne de connexion incorrecte"},
        {"option inconnue",
         "postgresql://postgres:" + std::string(kSecret) + "@/x?bogus=" + kSecret,
         "chaîne de connexion incorrecte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        EXPECT_FALSE(openServerFleet(QString::fromStdString(c.conninfo), boxes_).has_value());
        // Exactly one error box per failure, so one message has to carry both the cause and the
        // server.
        ASSERT_EQ(boxes_.errors().size(), 1);
        const QString text = boxes_.errors().first();
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("Impossible d'ouvrir la flotte du serveur PostgreSQL")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String(kSecret))) << text.toStdString();
        // The server's English stays out of the message.
        for (const char* english : {"does not exist", "LINE 1", "FATAL"})
            EXPECT_FALSE(text.contains(QLatin1String(english))) << text.toStdString();
    }
}

TEST_F(ServerFleetTest, TheRightsOfTheRoleAreKnownAtOpening) {
    exportDemo();
    const Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
    // Roles of the server, not of the database: made for the test and
    // dropped at its end.
    const std::string suffix = std::to_string(::getpid());
    const std::string reader = "lecteur_" + suffix, clerk = "saisie_km_" + suffix;
    pg::Connection admin(db_.conninfo());
    // Declared after admin, so it is destroyed first while the connection is still open; it also
    // runs when an ASSERT ends the test early.
    struct DropRoles {
        pg::Connection& admin;
        std::vector<std::string> roles;
        ~DropRoles() {
            for (const std::string& role : roles) {
                // DROP OWNED comes first because PostgreSQL refuses to drop a role that still
                // holds privileges on objects.
                admin.exec("DROP OWNED BY " + pg::Connection::quoteIdentifier(role) + " CASCADE");
                admin.exec("DROP ROLE IF EXISTS " + pg::Connection::quoteIdentifier(role));
            }
        }
    } dropRoles{admin, {reader, clerk}};
    for (const std::string& role : {reader, clerk}) {
        const std::string r = pg::Connection::quoteIdentifier(role);
        // Removes any role left over from an earlier run that had the same process id.
        admin.exec("DROP ROLE IF EXISTS " + r);
        admin.exec("CREATE ROLE " + r + " LOGIN");
        admin.exec("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + r);
    }
    // The clerk may store the readings, nothing else.
    admin.exec("GRANT INSERT, UPDATE, DELETE ON t_km TO " + pg::Connection::quoteIdentifier(clerk));
    // USAGE on the sequences as well, which calling nextval on them requires.
    admin.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " +
               pg::Connection::quoteIdentifier(clerk));
    // No password in the string: these roles connect through the socket, which the test server
    // trusts.
    const auto conninfo = [&](const std::string& role) {
        return QString::fromStdString("host=" + testServerHost() + " user=" + role +
                                      " dbname=" + db_.name());
    };

    {
        SCOPED_TRACE("lecture seule");
        std::optional<ServerFleet> fleet = openServerFleet(conninfo(reader), boxes_);
        ASSERT_TRUE(fleet.has_value()) << boxes_.errors().join('\n').toStdString();
        Application app(*fleet->tables, boxes_, conv);
        // The rights found when the fleet was opened are applied to the data module before the
        // window opens.
        applyServerRights(*fleet, app.data());
        app.Fprinc().ShowMain();
        QTRY_VERIFY(app.Fprinc().activations() == 1);
        // A read-only account is announced once, in a message box when the program starts, rather
        // than as an error.
        QTRY_VERIFY(boxes_.messages().size() == 1);
        EXPECT_TRUE(boxes_.messages().first().startsWith(QString::fromUtf8(kReadOnlyAccount)))
            << boxes_.messages().first().toStdString();
        // Every store refused in French with that reason, nothing stored.
        for (TTable* t : {&app.data().Tbus, &app.data().Tkm}) {
            t->open();
            // append is expected to throw; a table that accepts it is reported by name.
            try {
                t->append();
                ADD_FAILURE() << t->name().toStdString() << " : modifiable";
            } catch (const DataError& e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(kReadOnlyAccount)))
                    << e.message().toStdString();
            }
        }
        app.Fprinc().close();
        // A write that reaches the server anyway is refused in French.
        auto bus = fleet->tables->openTable(tableSchema(cat::bus::table), true);
        try {
            bus->insert(*bus->blank());
            ADD_FAILURE() << "écrit sans droits";
        } catch (const dbase::Error& e) {
            const std::string text = e.what();
            // The server's permission error must come back in French, without the server's English
            // wording.
            EXPECT_NE(text.find("droits insuffisants"), std::string::npos) << text;
            EXPECT_EQ(text.find("permission denied"), std::string::npos) << text;
        }
    }
    {
        SCOPED_TRACE("droits sur une table");
        boxes_.clear();
        std::optional<ServerFleet> fleet = openServerFleet(conninfo(clerk), boxes_);
        ASSERT_TRUE(fleet.has_value()) << boxes_.errors().join('\n').toStdString();
        // Every table but one is marked unwritable: the clerk was granted writes on t_km only.
        ASSERT_EQ(fleet->unwritable.size(), schema().size() - 1);
        Application app(*fleet->tables, boxes_, conv);
        applyServerRights(*fleet, app.data());
        // A table the account may write leaves the module without a read-only reason for the whole
        // fleet; refusals come table by table instead.
        EXPECT_TRUE(app.data().readOnlyReason().isEmpty());
        TTable& bus = app.data().Tbus;
        bus.open();
        try {
            bus.edit();
            ADD_FAILURE() << "Tbus modifiable";
        } catch (const DataError& e) {
            EXPECT_TRUE(e.message().contains(
                QStringLiteral("Lecture seule : ce compte ne peut pas modifier ce bus")))
                << e.message().toStdString();
        }
        // The readings it may store.
        TTable& km = app.data().Tkm;
        km.open();
        const int before = km.rowCount();
        km.append();
        app.data().field(cat::km::KM_BUS_ID).setAsInteger(1);
        app.data().field(cat::km::KM_DATE).setAsDate(QDate(2031, 1, 2));
        km.post();
        // The reading is stored, which shows the granted table stays writable while the others are
        // refused.
        EXPECT_EQ(km.rowCount(), before + 1);
    }
}

}  // namespace
}  // namespace corvanel::test
