// The program opening its fleet on a PostgreSQL server: the connection
// string as libpq reads it (a service file included), the database's
// tables checked, and a failure told with the database and its server but
// never a password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/Application.h"
#include "app/ServerFleet.h"
#include "database/Conversions.h"
#include "database/Udata.h"
#include "database/dbase/File.h"
#include "database/pg/FolderExport.h"
#include "support/ScriptedBoxes.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "tools/demo/DemoFleet.h"

namespace corvanel::test {
namespace {

constexpr const char* kSecret = "Sekret-4711";

class ServerFleetTest : public ::testing::Test {
  protected:
    // A demo fleet of three buses exported to db_.
    void exportDemo() {
        DemoOptions o;
        o.buses = 3;
        o.years = 1;
        createDemo(dbase::Env::posix(), dataDir_, o);
        pg::Connection c(db_.conninfo());
        pg::exportFolder(dbase::Env::posix(), dataDir_, c, false);
    }

    TestDatabase db_;
    TempDir tmp_{"server-fleet"};
    const std::string dataDir_ = tmp_.path().string() + "/data";
    ScriptedBoxes boxes_;
};

TEST_F(ServerFleetTest, OpensTheFleetAsTheConnectionStringSays) {
    exportDemo();
    const std::string host = testServerHost();
    // A service file names the server, the database and the user.
    const std::string services = tmp_.path().string() + "/pg_service.conf";
    std::ofstream(services) << "[depot]\nhost=" << host << "\nuser=postgres\ndbname=" << db_.name()
                            << "\n";
    ::setenv("PGSERVICEFILE", services.c_str(), 1);
    struct Case {
        const char* name;
        std::string conninfo;
    };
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
        std::optional<ServerFleet> fleet =
            openServerFleet(QString::fromStdString(c.conninfo), boxes_);
        ASSERT_TRUE(fleet.has_value()) << boxes_.errors().join('\n').toStdString();
        EXPECT_TRUE(boxes_.shown().empty());
        EXPECT_EQ(fleet->name, QString::fromStdString("base " + db_.name() + " sur " + host));
        // The program over it: the main window names the database.
        const Conversions conv(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
        Application app(*fleet->tables, boxes_, conv);
        for (TTable* t : app.data().tables()) t->open();
        EXPECT_EQ(app.data().Tbus.rowCount(), 3);
        const QString title = serverTitle(app.Fprinc().windowTitle(), fleet->name);
        EXPECT_TRUE(title.endsWith(fleet->name)) << title.toStdString();
        EXPECT_FALSE(title.contains(QLatin1String(kSecret)));
    }
    ::unsetenv("PGSERVICEFILE");
}

TEST_F(ServerFleetTest, AFailureNamesTheServerButNeverThePassword) {
    const std::string host = testServerHost();
    struct Case {
        const char* name;
        std::string conninfo;
        const char* said;  // a part of the message
    };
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
        ASSERT_EQ(boxes_.errors().size(), 1);
        const QString text = boxes_.errors().first();
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("Impossible d'ouvrir la flotte du serveur PostgreSQL")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String(kSecret))) << text.toStdString();
    }
}

}  // namespace
}  // namespace corvanel::test
