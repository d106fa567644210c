// The fleet of a PostgreSQL database, opened for the program
// (`corvanel --database URL`): one connection, the catalogue's tables over
// it, and the name the user knows the database by. Several programs open
// the same database at once: the server's transactions keep each change
// whole, where the folder needs its lock and journal.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "database/ChangeWatch.h"
#include "database/catalogue/Schema.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerTables.h"

namespace corvanel {

class Application;
class Boxes;
class Tdata;

struct ServerFleet {
    std::unique_ptr<pg::Connection> connection;
    std::unique_ptr<pg::ServerTables> tables;  // over connection
    // "base flotte sur db.depot.be": the database and its server, never a
    // password (pg::Connection::describe).
    QString name;
    // The tables the role may not change, asked of the server at opening
    // (pg::unwritableTables).
    std::vector<const TableSchema*> unwritable;
};

// The notice of a role that may change no table of the fleet.
inline constexpr const char* kReadOnlyAccount =
    "Lecture seule : ce compte ne peut pas modifier la flotte";

// Tells data what the role may change: every table read-only with
// kReadOnlyAccount (the main window shows it) when it may change none;
// otherwise each table it may not change refuses every store with
// "Lecture seule : ce compte ne peut pas modifier la table <table>".
void applyServerRights(const ServerFleet& fleet, Tdata& data);

// Connects with `conninfo` (a libpq connection string or postgresql:// URI;
// a password file, a service file and TLS settings are libpq's own) and
// checks that every table of the catalogue is there with its columns.
// On failure: the error box "Impossible d'ouvrir la flotte du serveur
// PostgreSQL (<database> sur <server>) : <why>", where neither the
// connection string nor a password appears, and nullopt.
std::optional<ServerFleet> openServerFleet(const QString& conninfo, Boxes& boxes);

// Keeps app's open lists and its main window's overview showing what the
// other users of fleet's database store (pg::ChangeWatch). When the watch
// cannot start, the error box says that others' changes will show only
// when a list is opened again, and nullptr.
// Before: fleet and app outlive the watch; app's data module is over
// fleet.tables.
std::unique_ptr<pg::ChangeWatch> watchServerFleet(ServerFleet& fleet, Application& app,
                                                  Boxes& boxes);

// The main window's title on the server's fleet: "<title> — <name>".
QString serverTitle(const QString& title, const QString& name);

}  // namespace corvanel
