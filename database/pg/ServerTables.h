// A PostgreSQL database holding the catalogue's tables (as the export makes
// them, see ServerSchema.h) as the table cursors open them.
//
// Ids: the identity column, the identifier (or the rowid of a table without
// one). A new row takes the identifier the image holds, the sequence moved
// past it; without one (and always for a rowid) the sequence gives it: a
// cancelled row leaves a gap. A row whose identifier an update changes keeps
// the id it had for the open table that changed it (that table answers for
// both); another open table knows it by the new one.
//
// Orders: the tag's key order, empty values where the folder's keys put
// them, ties by id (ServerSchema's orderSql). Positions are read a page of
// rows at a time (LIMIT/OFFSET on the tag's index), each page kept with its
// rows' values for get(); the size, a row's position and the bounds of a
// value are counted by the server. Counting a long table (the readings)
// takes longer than reading a page: whether a position holds a row
// (idAtOrNone) is answered from its page, and a page shorter than a full
// one gives the size without counting. A write through the open table drops
// what its orders had read: the next call reads again what it needs.
//
// Changes: beginChange opens one server transaction (BEGIN), the outermost
// commitChange commits it; a write outside a change is a transaction of its
// own. Reads made inside a change see its writes.
//
// Several users: other programs may write the same tables meanwhile. An
// image of a stored row carries the row's version (PostgreSQL's xmin, which
// every update of the row changes; the tables need no column of their own),
// as the open table read it (the row the user was shown; a row not read
// yet is read when its image is taken), and an update stores only over
// that version: a row another user stored since is refused, as a row removed meanwhile, with a
// RowConflict (RowConflict.h), nothing stored; the image keeps its values,
// so that posting it again is refused again. A removal of a row already
// removed, or of a row another user's row now refers to, and an insert or
// update referring to a row removed meanwhile are RowConflicts too, caught
// by the server's foreign keys where the deletion guard searched before.
//
// Errors: ServerTables::Error, a dbase::Error (what the cursors catch) with
// the server's French message and its SQLSTATE code: kind Io when the
// connection failed (code ""; ENOTCONN as the error number when it was
// lost, see Connection.h), Invalid when the server refused.
//
// Every value travels as a parameter; statements hold only catalogue names,
// quoted.
#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include "database/dbase/Error.h"
#include "database/pg/Connection.h"
#include "database/store/TableStore.h"

namespace pg {

class ServerTables : public corvanel::TableStore {
  public:
    // A failure of the server as the table cursors receive it.
    class Error : public dbase::Error {
      public:
        // "<where> : <the server's message>"; a lost connection as the
        // connection tells it (naming the server), kind Io with the
        // system's number for it (ENOTCONN), which the cursors keep their
        // state on.
        Error(const std::string& where, const pg::Error& e)
            : dbase::Error(e.sqlState().empty() ? Kind::Io : Kind::Invalid,
                           e.lost() ? std::string(e.what()) : where + " : " + e.what(),
                           e.lost() ? ENOTCONN : 0),
              sqlState_(e.sqlState()) {}
        // The server's five-character code ("23503": a foreign key refused);
        // "" when the connection failed.
        const std::string& sqlState() const { return sqlState_; }

      private:
        std::string sqlState_;
    };

    // Before: c outlives the store and every table it opens, and nothing
    // else opens a transaction on it while they are open.
    explicit ServerTables(Connection& c) : c_(c) {}
    ~ServerTables() override;

    std::unique_ptr<corvanel::OpenTable> openTable(const corvanel::TableSchema& t,
                                                   bool writable) override;
    // "table t_bus du serveur PostgreSQL"
    std::string location(const corvanel::TableSchema& t) const override;
    void beginChange() override;
    void commitChange() override;
    void rollbackChange() noexcept override;

    // Whether a change is open (writes then join its transaction).
    bool inChange() const { return depth_ > 0; }

  private:
    Connection& c_;
    int depth_ = 0;
};

}  // namespace pg
