// The two stores a fleet lives in, for the tests that run one table of cases
// on both: an empty data set made on a store, the application over it, and
// what the store holds read back from outside, without the application.
//
// The folder: a new data folder with the catalogue's empty tables, and the
// application over it as the program opens it. The server: a database of
// its own on the test server (TestDatabase) holding the catalogue's empty
// tables as `corvanel-data export` makes them, copied from a template
// database made once per test server and test program (making sixteen
// tables with their indexes, keys and triggers for every case would cost
// more than the case), and the application over it as `corvanel
// --database` opens it.
//
// A fixture runs its cases on both stores as a value-parameterized suite:
// OnBothStores<Fixture> and INSTANTIATE_TEST_SUITE_P(BothStores, Suite,
// kBothStores, storeName).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ServerFleet.h"
#include "database/catalogue/DataSet.h"
#include "database/cursor/TTable.h"
#include "database/dbase/File.h"
#include "database/pg/Connection.h"
#include "database/pg/FolderExport.h"
#include "database/pg/ServerTables.h"
#include "support/StoredRows.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace corvanel::test {

enum class Store { Folder, Server };

inline const auto kBothStores = ::testing::Values(Store::Folder, Store::Server);

// The cases' names: "Folder", "Server".
inline std::string storeName(const ::testing::TestParamInfo<Store>& info) {
    return info.param == Store::Folder ? "Folder" : "Server";
}
inline void PrintTo(Store s, std::ostream* os) {
    *os << (s == Store::Folder ? "dossier" : "serveur");
}

// The template database holding the catalogue's empty tables, made on the
// first call of any test program on the test server and kept for the
// server's life. It is built under a name of its own and renamed once
// complete, so that a program running meanwhile never copies half of it;
// of two programs building it at once, the second drops its own. Its name
// carries the test program's build (the program file's time and size), so
// that a program built with other tables never copies an older template.
inline std::string catalogueTemplate() {
    struct stat exe {};
    if (::stat("/proc/self/exe", &exe) != 0)
        throw std::runtime_error("programme de test introuvable (/proc/self/exe)");
    char stamp[64];
    std::snprintf(
        stamp, sizeof stamp, "%llx_%llx",
        static_cast<unsigned long long>(exe.st_mtim.tv_sec * 1000000000LL + exe.st_mtim.tv_nsec),
        static_cast<unsigned long long>(exe.st_size));
    const std::string name = std::string("corvanel_catalogue_") + stamp;
    static bool made = false;
    if (made) return name;
    pg::Connection admin(serverConninfo("postgres"));
    const auto exists = [&] {
        return admin.exec("SELECT 1 FROM pg_database WHERE datname = $1", {name}).rows() > 0;
    };
    if (!exists()) {
        const std::string building = name + "_" + std::to_string(::getpid());
        admin.exec("DROP DATABASE IF EXISTS " + pg::Connection::quoteIdentifier(building));
        admin.exec("CREATE DATABASE " + pg::Connection::quoteIdentifier(building));
        {
            TempDir folder("catalogue");
            const std::string dataDir = (folder / "data").string();
            createTables(dbase::Env::posix(), dataDir);
            pg::Connection c(serverConninfo(building));
            pg::exportFolder(dbase::Env::posix(), dataDir, c, false);
        }
        try {
            admin.exec("ALTER DATABASE " + pg::Connection::quoteIdentifier(building) +
                       " RENAME TO " + pg::Connection::quoteIdentifier(name));
        } catch (const pg::Error&) {
            admin.exec("DROP DATABASE IF EXISTS " + pg::Connection::quoteIdentifier(building));
            if (!exists()) throw;
        }
    }
    made = true;
    return name;
}

// An empty fleet on one store, and the application over it.
class FleetStore {
  public:
    // Makes the empty data set: the folder dataDir (which does not exist
    // yet) for the folder, a fresh database for the server.
    FleetStore(Store store, std::string dataDir) : store_(store), dataDir_(std::move(dataDir)) {
        if (store_ == Store::Folder) {
            createTables(dbase::Env::posix(), dataDir_);
            return;
        }
        db_ = std::make_unique<TestDatabase>(catalogueTemplate());
        reader_ = std::make_unique<pg::Connection>(db_->conninfo());
        readerTables_ = std::make_unique<pg::ServerTables>(*reader_);
    }
    FleetStore(const FleetStore&) = delete;
    FleetStore& operator=(const FleetStore&) = delete;

    Store store() const { return store_; }

    // The application over the store, as the program opens it; the server's
    // connection is the application's own. A failure to open is a fatal
    // failure of the test and nullptr.
    // Before: boxes and conversions outlive the application; the
    // application goes before this object.
    std::unique_ptr<Application> application(Boxes& boxes, const Conversions& conversions) {
        if (store_ == Store::Folder)
            return std::make_unique<Application>(dbase::Env::posix(), dataDir_, boxes, conversions);
        fleet_.reset();
        fleet_ = openServerFleet(QString::fromStdString(db_->conninfo()), boxes);
        if (!fleet_) {
            ADD_FAILURE() << "flotte du serveur non ouverte";
            return nullptr;
        }
        return std::make_unique<Application>(*fleet_->tables, boxes, conversions);
    }

    // Runs `write` (writes through the application's cursors) as the rows an
    // export brought over unchecked stand in the database: with the
    // server's reference checks off for the application's connection (a
    // reading of a bus that is no longer in the fleet, which the folder
    // never checked and the export kept, its foreign key NOT VALID). The
    // folder checks no reference: `write` runs as is.
    void withoutReferenceChecks(const std::function<void()>& write) {
        if (store_ == Store::Folder) return write();
        fleet_->connection->exec("SET session_replication_role = replica");
        try {
            write();
        } catch (...) {
            fleet_->connection->exec("RESET session_replication_role");
            throw;
        }
        fleet_->connection->exec("RESET session_replication_role");
    }

    // What the store holds of the table of `table` (its stored rows, not
    // what the cursor has pending), each row as the texts of `fields`
    // joined by "|" (storedText): in the folder, the live records of the
    // table file in record order, read through a second opening of the file
    // (stored(TTable&, …)); on the server, the rows committed to the
    // database in the order of their identity (the identifier, or the
    // order rows were stored in), read over a connection of its own.
    Rows stored(const TTable& table, const std::vector<std::string>& fields) const {
        if (store_ == Store::Folder) return test::stored(table, fields);
        const std::unique_ptr<OpenTable> open = readerTables_->openTable(table.schema(), false);
        std::vector<int> columns;
        for (const std::string& f : fields) {
            columns.push_back(open->fieldIndex(f));
            if (columns.back() < 0) ADD_FAILURE() << "champ inconnu : " << f;
        }
        Rows rows;
        for (uint32_t id : open->liveIds()) {
            std::string row;
            for (size_t i = 0; i < columns.size(); ++i) {
                if (i) row += "|";
                if (columns[i] >= 0) row += storedText(open->get(id, columns[i]));
            }
            rows.push_back(row);
        }
        return rows;
    }

  private:
    Store store_;
    std::string dataDir_;
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<pg::Connection> reader_;
    std::unique_ptr<pg::ServerTables> readerTables_;  // over reader_, gone first
    std::optional<ServerFleet> fleet_;
};

// A fixture whose cases run on the store the suite's parameter names. The
// fixture makes its fleet with store_ (the folder unless this says
// otherwise) from SetUp on.
template <class Fixture>
class OnBothStores : public Fixture, public ::testing::WithParamInterface<Store> {
  protected:
    OnBothStores() { this->store_ = GetParam(); }
};

}  // namespace corvanel::test
