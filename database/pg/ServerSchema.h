// The catalogue as a PostgreSQL schema: one table per dBase table, named
// after the table file's base name in lower case ("t_bus"), its columns the
// field names in lower case, typed; the identifier the primary key, fed by a
// sequence; each tag an index in the tag's key order; each cross-reference a
// foreign key ON DELETE RESTRICT, so that the server refuses what the
// deletion guards refuse.
//
// A table without identifier (readings, operations, model links, checklist)
// gets a column "rowid": the record's place among the live records of the
// table file, so that every row has an identity and the way back keeps the
// file's order.
//
// Every statement here is made of catalogue names, quoted; no value is ever
// written into one.
#pragma once

#include <string>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/pg/Connection.h"
#include "database/store/RowStore.h"

namespace pg {

using corvanel::FieldSchema;
using corvanel::TableSchema;

inline constexpr const char* kRowIdColumn = "rowid";

// "t_bus" for "t_bus.DBF", "t_cpville" for "T_cpville.DBF".
std::string tableName(const TableSchema& t);
// "bus_id"
std::string columnName(const std::string& fieldName);
// The identity column: the identifier's column, or "rowid".
std::string keyColumn(const TableSchema& t);

// What a column holds on the server.
enum class ColumnType { SmallInt, Integer, BigInt, Numeric, Date, Boolean, Text, Varchar };
struct Column {
    std::string name;  // lower case
    ColumnType type;
    int width = 0;     // varchar, numeric
    int decimals = 0;  // numeric
    // "smallint", "numeric(19,4)", "varchar(50)" …
    std::string sqlType() const;
    bool whole() const {
        return type == ColumnType::SmallInt || type == ColumnType::Integer ||
               type == ColumnType::BigInt;
    }
};
// The identity column's name and type: the identifier's column, or
// "rowid" bigint.
Column keyColumnOf(const TableSchema& t);
// Numbers with decimals: numeric(width, decimals); whole numbers: smallint
// for the 16-bit identifier, else integer up to 9 digits, bigint up to 18,
// numeric(width, 0) beyond; dates: date; logicals: boolean; memos: text;
// character fields: varchar(width).
Column columnOf(const FieldSchema& f);

// An index column of a tag: the column and its direction.
struct KeyPart {
    std::string column;
    bool descending = false;
};
// The key order of a tag, read from its dBase expression: a field, STR(field,
// n), DTOS(field), or STR(99999999-VAL(DTOS(field)),8) (the day, newest
// first), joined by '+'. Throws std::invalid_argument for anything else.
std::vector<KeyPart> tagKey(const corvanel::TagSchema& tag);
// A key column as ORDER BY and CREATE INDEX write it: an empty value (NULL)
// ordered as the folder's key orders it, as the smallest value (first when
// ascending, last when descending); the identity column, never empty, plain.
std::string keyPartSql(const TableSchema& t, const KeyPart& p);
// The ORDER BY list of the table's tag (any case; throws Error naming the
// tag when it is not the table's): its key, then the identity column for
// equal keys. The tag's index follows it, so the server reads it in order;
// reversed, every part turned (empty values too), it reads it backward.
std::string orderSql(const TableSchema& t, const std::string& tag, bool reversed = false);

// A cross-reference of the catalogue as a foreign key: referring table and
// column → referred table and its identifier.
struct ForeignKey {
    const TableSchema* from;
    std::string column;  // in `from`
    const TableSchema* to;
    std::string name;  // "t_bus_bus_tybuid_fkey"
};
std::vector<ForeignKey> foreignKeys();

// The sequence feeding a table's identity column ("t_bus_bus_id_seq",
// "t_km_rowid_seq").
std::string sequenceName(const TableSchema& t);

// A value of the column as the field codec holds it, from the server's text
// (COPY's text format once unescaped, or a result's value): whole numbers
// and numerics as double, ISO days as dbase::Date, t/f as bool, text as
// UTF-8. Throws std::invalid_argument when the text is not such a value.
corvanel::Value valueFromText(const Column& c, std::string_view text);
// The text the server writes for a value of the column (as valueFromText
// reads it: numerics with the column's decimals, days YYYY-MM-DD, t/f), from
// the value's binary form (COPY … (FORMAT binary)), into out (replaced).
// Throws std::invalid_argument when the bytes are not such a value of the
// column's type (a numeric NaN or infinity, an infinite day, a year outside
// 1 to 9999).
void textOfBinary(const Column& c, std::string_view bytes, std::string& out);
// The text of a value as a statement's parameter (nullopt for Null).
Param parameterOf(const corvanel::Value& v);

// CREATE TABLE with the columns in field order (rowid first where there is
// no identifier) and the primary key, named after the table's tag when the
// tag orders by the identifier.
std::string createTableSql(const TableSchema& t);
// CREATE INDEX statements: the tag (unless it is the primary key), then one
// index on each column referring to another table (the server's deletion
// checks search them).
std::vector<std::string> createIndexSql(const TableSchema& t);

// ---- Changes told to other users ----
// Every table tells its stored changes: a trigger run once per statement
// that changes rows (INSERT, UPDATE, DELETE, TRUNCATE) notifies this channel
// with the table's name ("t_bus") as payload. The server sends the
// notification when the writer's transaction commits, once per table
// whatever the number of statements, to every connection listening.
inline constexpr const char* kChangeChannel = "corvanel_changes";
// The trigger function and the triggers of every table, as the export makes
// them (CREATE OR REPLACE / DROP IF EXISTS first: they may run again).
std::vector<std::string> changeNoticeSql();
// A database exported before the triggers existed gets them: creates the
// missing ones in one transaction and answers true when every table tells
// its changes. False, nothing created, when the connection's user may not
// create them (not the tables' owner): the program then works without
// seeing others' changes as they happen. Throws Error when the connection
// fails. Before: no transaction is open on c.
bool ensureChangeNotices(Connection& c);

// The catalogue's tables the connection's role may not change, in the
// catalogue's order: those where the server (has_table_privilege) denies
// INSERT, UPDATE or DELETE, or the use of the table's sequence
// (has_sequence_privilege USAGE). A table missing is not listed (opening it
// tells). Throws Error when the connection fails.
std::vector<const TableSchema*> unwritableTables(Connection& c);

}  // namespace pg
