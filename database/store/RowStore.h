// A row store: where the rows of the catalogue's tables live. The table
// cursor, the data module and the computations over whole tables ask a store
// for rows; the data folder (FolderStore: the dBase files, their indexes and
// the rollback journal) is the first, a PostgreSQL database (pg::ServerStore)
// the second. Nothing above a store knows which one it has.
//
// Rows: every row of a table has an id, unique in its table while the row
// lives: the record number in the folder, the identifier (or rowid) on the
// server. Values are those of the field codec (dbase::FieldValue): Null for
// an empty field, text as UTF-8 without trailing blanks, numbers as double,
// days as dbase::Date, logicals as bool; memo fields give their text.
//
// Orders: a tag's order is the order of the tag's key, ties in the order the
// rows were stored. Rows are read from the store as they are asked for:
// the top of a table of millions costs what the top costs.
//
// Changes: a stored change is a list of writes (inserts, updates,
// deletions, in any tables) stored whole or not at all.
//
// Errors: a store throws the errors of its layer with a French message
// (dbase::Error for the folder, pg::Error for the server); nothing is
// stored by a call that throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/dbase/FieldCodec.h"

namespace corvanel {

using RowId = int64_t;
using Value = dbase::FieldValue;

struct Row {
    RowId id = 0;
    std::vector<Value> values;  // the fields asked for, in the order asked
};

// The rows of an order, read as they are asked for.
class RowOrder {
  public:
    virtual ~RowOrder() = default;
    // The next row; false when there is none left (row is then unchanged).
    // Rows are read as the store holds them when they are reached: rows
    // that others store or remove meanwhile may be seen or missed, and on
    // the server a row may then be given twice (one writer, as in the
    // folder, sees neither).
    virtual bool next(Row& row) = 0;
};

// One write of a stored change. Fields are catalogue names.
struct RowWrite {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    const TableSchema* table = nullptr;
    RowId id = 0;                                       // Update, Delete
    std::vector<std::pair<std::string, Value>> values;  // Insert, Update
};

class RowStore {
  public:
    virtual ~RowStore() = default;

    // The rows of table t in the order of its tag `tag` (a tag of the
    // catalogue, any case), with the values of `fields`.
    // Before: the tag belongs to t and every field is one of t's. Throws
    // when the store cannot read the table.
    virtual std::unique_ptr<RowOrder> order(const TableSchema& t, const std::string& tag,
                                            const std::vector<std::string>& fields) = 0;
    // The same rows in the reverse order, from the last of the tag's order
    // to the first (ties too: the row stored last first): the bottom of a
    // table of millions costs what its top costs (the oldest readings, a
    // few days of rows). Before: as order().
    virtual std::unique_ptr<RowOrder> orderReversed(const TableSchema& t, const std::string& tag,
                                                    const std::vector<std::string>& fields) = 0;

    // Calls fn(row) for the rows of the tag's order that hold `value` in
    // field `field` (the readings of one bus, newest day first), in that
    // order, until fn answers false. On a tag whose key is a leading part
    // followed by that field (the readings' day, then the bus), a few index
    // searches for each leading part met, whatever the table's size.
    // Before: as order(); value is Null or of the field's type.
    virtual void forEachWhere(const TableSchema& t, const std::string& tag,
                              const std::string& field, const Value& value,
                              const std::vector<std::string>& fields,
                              const std::function<bool(const Row&)>& fn) = 0;

    // A search on the key's leading part: the first row, in the tag's order,
    // whose key begins with `value` in its first column (a bus by its
    // identifier on its identifier's tag; the first reading of a day on
    // the readings' tag); nullopt when there is none.
    // Before: as order(); value is of the first key column's field type.
    virtual std::optional<Row> seek(const TableSchema& t, const std::string& tag,
                                    const Value& value, const std::vector<std::string>& fields) = 0;

    // The live row `id` of table t; nullopt when there is none.
    virtual std::optional<Row> row(const TableSchema& t, RowId id,
                                   const std::vector<std::string>& fields) = 0;

    // Calls fn(row) for every live row of table t in the order the store
    // reads fastest (the table file's order in the folder), reading the
    // table once: for computations over whole tables. Exceptions of fn
    // reach the caller.
    virtual void scan(const TableSchema& t, const std::vector<std::string>& fields,
                      const std::function<void(const Row&)>& fn) = 0;

    // As scan(), for computations that need no row's identity: a store may
    // leave the identity out of what it reads (row.id is then 0; the server
    // does, its cheapest whole-table read). The default is scan().
    virtual void scanValues(const TableSchema& t, const std::vector<std::string>& fields,
                            const std::function<void(const Row&)>& fn) {
        scan(t, fields, fn);
    }

    // Stores the writes as one change: all of them, or (when it throws)
    // none. An insert leaves out the identifier to have the store allocate
    // it (one more than the largest in the folder, the sequence on the
    // server). Returns the id of each write's row, in order (the new row's
    // for an insert). Deleting or updating a row that is gone throws; on the
    // server, deleting a row another table still refers to throws with the
    // server's refusal (ON DELETE RESTRICT).
    virtual std::vector<RowId> apply(const std::vector<RowWrite>& writes) = 0;
};

// The field's index in t.fields (names compared exactly, as the catalogue
// writes them); throws std::invalid_argument naming it when t has none.
size_t fieldPosition(const TableSchema& t, const std::string& field);

}  // namespace corvanel
