// The sixteen tables of a Corvanel data set: file names, stored fields with
// their storage format, display labels, the production index tag each table
// is opened on, each table's identifier and the fields of other tables that
// refer to it. One description serves the data tool (which creates the files)
// and the data module (which opens them, allocates identifiers and guards
// deletions from it).
#pragma once

#include <string>
#include <vector>

#include "database/Catalogue.h"
#include "database/dbase/DbfTable.h"

namespace corvanel {

// The application type of a stored field; its storage format is in `storage`.
enum class FieldKind { Float, SmallInt, String, Memo, Date, Boolean };

struct FieldSchema {
    dbase::FieldSpec storage;  // name, dBase type, width, decimals
    FieldKind kind;
    std::string label;  // display label; "" when none
};

struct TagSchema {
    std::string name;        // "IBUS_PK"
    std::string expression;  // dBase key expression, as stored in the index file
    bool descending = false;
};

// A field of another table holding identifiers of this table's rows.
struct ReferenceSchema {
    std::string cursor;  // the referring table, "Tanalyse"
    std::string field;   // its field holding the identifier, "ANA_BUS_ID"
};

struct TableSchema {
    std::string cursor;      // "Tbus"
    std::string dataSource;  // "Dbus"
    std::string fileName;    // "t_bus.DBF", case as written
    std::string indexFile;   // "t_bus.MDX"; "" where the production index is implicit
    TagSchema tag;           // the tag the table is opened on
    std::string identifier;  // "BUS_ID"; "" for the four tables without one
    std::vector<FieldSchema> fields;
    // The fields that refer to this table's identifier, in the order its
    // deletion guard searches them; empty for a table nothing refers to
    // (which then has no deletion guard).
    std::vector<ReferenceSchema> referencedBy = {};

    bool hasMemo() const;
    // The memo file's name: the table file's base name with ".DBT".
    std::string memoFileName() const;
    // The production index file's name: the table file's base name with ".MDX".
    std::string mdxFileName() const;
};

// The tables in declaration order.
const std::vector<TableSchema>& schema();
// The table of the named cursor ("Tkm"), or nullptr.
const TableSchema* findTable(const std::string& cursor);
// The table of that handle; it is always in the catalogue.
const TableSchema& tableSchema(const cat::Table& table);
// The table whose identifier the field `field` of table `cursor` holds
// ("Tbus", "BUS_TYBUID" gives Ttypebus); nullptr when that field refers to
// no table. Names compare exactly.
const TableSchema* referencedTable(const std::string& cursor, const std::string& field);

// The subdirectory of the working directory that holds the tables.
inline constexpr const char* kDataDir = "data";

}  // namespace corvanel
