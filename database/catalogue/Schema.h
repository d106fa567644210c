// The sixteen tables of a Corvanel data set: file names, stored fields with
// their storage format, display labels, the production index tag each table
// is opened on, each table's identifier, the fields of other tables that
// refer to it and the lookup and calculated fields shown beside its own. One
// description serves the data tool (which creates the files) and the data
// module (which opens them, adds the lookup fields, allocates identifiers
// and guards deletions from it). The names it uses are the handles of
// Catalogue.h, which says how to add a field.
#pragma once

#include <string>
#include <vector>

#include "database/catalogue/Catalogue.h"
#include "database/dbase/DbfTable.h"

namespace corvanel {

// The application type of a stored field; its storage format is in `storage`.
enum class FieldKind { Float, SmallInt, String, Memo, Date, Boolean };

struct FieldSchema {
    dbase::FieldSpec storage;  // name, dBase type, width, decimals
    FieldKind kind;
    std::string label;  // display label; "" when none
};

// The application type of a field object: a stored field's follows from
// its kind (fieldTypeOf in TField.h); a lookup field's is declared.
enum class FieldType {
    Float,     // a double; whole numbers in identifier fields
    SmallInt,  // a signed 16-bit integer
    Integer,   // a signed 32-bit integer (lookup results only)
    String,    // text of at most size() characters
    Memo,      // text of any length
    Date,      // a calendar day
    Boolean
};

// The application type of a stored field of that kind.
FieldType fieldTypeOf(FieldKind kind);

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

// A field shown beside a table's stored ones, computed from the row of
// another table that one of its stored fields refers to: there the result
// fields, joined by a blank when there are several.
struct LookupSchema {
    std::string name;  // "Bus_tybu_mod", case as the field objects spell it
    FieldType type;
    // The width of its text: for a text result the result field's width (the
    // widths and the blanks between them for several); 0 for other types.
    int size;
    std::string label;                 // display label; "" when none
    std::string key;                   // this table's referring field, "BUS_TYBUID"
    std::vector<std::string> results;  // fields of the table referred to, "TYBU_MOD"
    // A calculated field only shows its value, never chosen in a list, and
    // computing it never completes a change pending in the table referred to.
    bool calculated = false;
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
    // The lookup and calculated fields, in the order the cursor adds them
    // after the stored fields.
    std::vector<LookupSchema> lookups = {};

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
// The stored field of that handle; nullptr for a lookup field.
const FieldSchema* storedField(const cat::Field& field);
// The table whose identifier the field `field` of table `cursor` holds
// ("Tbus", "BUS_TYBUID" gives Ttypebus); nullptr when that field refers to
// no table. Names compare exactly.
const TableSchema* referencedTable(const std::string& cursor, const std::string& field);

// The subdirectory of the working directory that holds the tables.
inline constexpr const char* kDataDir = "data";

}  // namespace corvanel
