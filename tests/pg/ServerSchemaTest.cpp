// The catalogue as a server schema: column types from the storage formats,
// index key orders from the tags' dBase expressions, names.
#include <gtest/gtest.h>

#include "database/Schema.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerSchema.h"

namespace corvanel {
namespace {

TEST(ServerSchema, ColumnTypesFollowTheStorageFormat) {
    struct Case {
        const char* cursor;
        const char* field;
        const char* type;
    };
    for (const Case& k :
         std::vector<Case>{{"Tbus", "BUS_ID", "bigint"},       // N(11,0): past 32 bits
                           {"Tcpville", "CP_ID", "smallint"},  // the 16-bit identifier
                           {"Tkm", "KM_KM", "numeric(19,4)"},
                           {"Tkm", "KM_DATE", "date"},
                           {"Theader", "HEA_LIV", "boolean"},
                           {"Theader", "HEA_REM", "text"},
                           {"Tbus", "BUS_NUMPL", "varchar(10)"},
                           {"Toperation", "OP_COM", "varchar(100)"}}) {
        const TableSchema* t = findTable(k.cursor);
        ASSERT_NE(t, nullptr);
        const FieldSchema* f = nullptr;
        for (const FieldSchema& x : t->fields)
            if (x.storage.name == k.field) f = &x;
        ASSERT_NE(f, nullptr) << k.field;
        EXPECT_EQ(pg::columnOf(*f).sqlType(), k.type) << k.field;
    }
    // N(9,0) is the widest whole number an integer column holds.
    EXPECT_EQ(pg::columnOf({{"X", 'N', 9, 0}, FieldKind::Float, ""}).sqlType(), "integer");
    EXPECT_EQ(pg::columnOf({{"X", 'N', 20, 0}, FieldKind::Float, ""}).sqlType(), "numeric(20,0)");
}

TEST(ServerSchema, TagKeysReadFromTheirExpressions) {
    struct Case {
        TagSchema tag;
        std::vector<std::pair<std::string, bool>> key;  // column, descending
    };
    for (const Case& k : std::vector<Case>{
             {{"IKM_PK", "STR(99999999-VAL(DTOS(KM_DATE)),8)+STR(KM_BUS_ID,11)", false},
              {{"km_date", true}, {"km_bus_id", false}}},
             {{"IBOP_FKB", "STR(BOP_TYBUID,11)+STR(BOP_TYOPID,11)", false},
              {{"bop_tybuid", false}, {"bop_tyopid", false}}},
             {{"IBUS_PK", "BUS_ID", false}, {{"bus_id", false}}},
             {{"IKM_D", "DTOS(KM_DATE) + STR(KM_BUS_ID, 11)", true},
              {{"km_date", true}, {"km_bus_id", true}}}}) {
        std::vector<std::pair<std::string, bool>> got;
        for (const pg::KeyPart& p : pg::tagKey(k.tag)) got.emplace_back(p.column, p.descending);
        EXPECT_EQ(got, k.key) << k.tag.expression;
    }
    for (const char* refused : {"UPPER(BUS_NUMPL)", "BUS_ID*2", "SUBSTR(BUS_NUMPL,1,3)"})
        EXPECT_THROW(pg::tagKey({"X", refused, false}), std::invalid_argument) << refused;
    // Every tag of the catalogue has a key the server can order by.
    for (const TableSchema& t : schema()) EXPECT_NO_THROW(pg::createIndexSql(t)) << t.fileName;
}

TEST(ServerSchema, NamesAndKeys) {
    EXPECT_EQ(pg::tableName(*findTable("Tcpville")), "t_cpville");
    EXPECT_EQ(pg::tableName(*findTable("Toperation")), "t_operation");
    EXPECT_EQ(pg::keyColumn(*findTable("Tkm")), "rowid");
    EXPECT_EQ(pg::keyColumn(*findTable("Tbus")), "bus_id");
    EXPECT_EQ(pg::sequenceName(*findTable("Tbus")), "t_bus_bus_id_seq");
    EXPECT_EQ(pg::sequenceName(*findTable("Tkm")), "t_km_rowid_seq");
    EXPECT_EQ(pg::createTableSql(*findTable("Ttypebus")),
              "CREATE TABLE \"t_type_bus\" (\"tybu_id\" bigint NOT NULL, \"tybu_mod\" "
              "varchar(50), CONSTRAINT \"itybu_pk\" PRIMARY KEY (\"tybu_id\"))");
    // Every cross-reference of the catalogue is a foreign key.
    size_t references = 0;
    for (const TableSchema& t : schema()) references += t.referencedBy.size();
    EXPECT_EQ(pg::foreignKeys().size(), references);
    EXPECT_EQ(pg::Connection::quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace corvanel
