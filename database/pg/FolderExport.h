// Moving a data folder onto a PostgreSQL server and back.
//
// Export: the sixteen tables of the catalogue, read from the folder's files,
// become the schema of ServerSchema.h and its rows, sent with COPY; all in one
// transaction, so that the database gets all of it or nothing. References to
// rows that no longer exist (no dBase engine enforced them) are listed, and
// their foreign keys added NOT VALID: the old rows stay, new writes are
// checked.
//
// Import: the tables of the database become a new data folder with the
// catalogue's files, rows in the order of their identifier (or of their
// rowid), indexes built.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/dbase/File.h"
#include "database/pg/Connection.h"

namespace pg {

// A reference to a row that does not exist.
struct Orphan {
    std::string table;     // "t_km"
    std::string key;       // the referring row: "rowid 12", "bus_id 7"
    std::string column;    // "km_bus_id"
    std::string value;     // the missing identifier, "10"
    std::string referred;  // "t_bus"
};

struct MoveSummary {
    std::vector<std::pair<std::string, uint64_t>> rows;  // server table, rows
    std::vector<Orphan> orphans;
};

// The catalogue's tables already exist in the database (export without
// replacing). names: those found.
class TablesExist : public Error {
  public:
    explicit TablesExist(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }

  private:
    std::vector<std::string> names_;
};

// Exports the folder dataDir into the database of `c`.
// Before: no transaction is open on c; the folder holds the sixteen table
// files (found by name without regard to case) and nothing writes them
// meanwhile. After: the tables, their rows, indexes, sequences and foreign
// keys exist, committed together; the summary gives the rows per table and
// the orphans. Throws TablesExist (nothing done) when any of the tables
// exists and `replace` is false (with `replace`, they are dropped in the
// same transaction); dbase::Error for a file that cannot be read or a value
// that cannot be decoded; Error for a value a column refuses (the server's
// message names the table, the line and the column) or a lost connection.
// After any throw the database is as it was.
MoveSummary exportFolder(dbase::Env& env, const std::string& dataDir, Connection& c, bool replace);

// Imports the database of `c` into dataDir, a directory that does not exist
// yet (callers build it beside its final place and rename it).
// After: the sixteen tables with the rows of the database, read in one
// snapshot, in identifier (rowid) order, and their production indexes, not
// flushed to the disk (the caller flushes the directory whole before its
// rename, as createTables says).
// Throws Error when a table is missing or the server fails, dbase::Error
// when a value does not fit its field (a text the table's code page cannot
// hold, say); what was written is then left to the caller to remove.
MoveSummary importFolder(Connection& c, dbase::Env& env, const std::string& dataDir);

}  // namespace pg
