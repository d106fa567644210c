// The catalogue as a server schema: column types from the storage formats,
// index key orders from the tags' dBase expressions, names; values read in
// the server's binary form give the text the server writes for them.
#include <gtest/gtest.h>

#include "database/catalogue/Schema.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerSchema.h"
#include "support/TestDatabase.h"

namespace corvanel {
namespace {

// Each case finds the table by its cursor name and the field by its storage name, then compares
// the SQL type that columnOf derives; the widths in the comments (11 digits past 32 bits, the
// 16-bit identifier) are what choose bigint and smallint here.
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
        // f stays null when no field carries that storage name, and the assertion then reports
        // which field was looked for.
        for (const FieldSchema& x : t->fields)
            if (x.storage.name == k.field) f = &x;
        ASSERT_NE(f, nullptr) << k.field;
        EXPECT_EQ(pg::columnOf(*f).sqlType(), k.type) << k.field;
    }
    // N(9,0) is the widest whole number an integer column holds.
    EXPECT_EQ(pg::columnOf({{"X", 'N', 9, 0}, FieldKind::Float, ""}).sqlType(), "integer");
    // Twenty whole digits reach past the 19 digits a bigint holds, so the type stays numeric with
    // zero decimals instead of any integer type.
    EXPECT_EQ(pg::columnOf({{"X", 'N', 20, 0}, FieldKind::Float, ""}).sqlType(), "numeric(20,0)");
}

// tagKey turns a dBase key expression into ordered key parts: a field wrapped in STR or DTOS
// orders ascending, a constant minus VAL(DTOS(field)) inverts the order, and the tag's own flag
// flips every part, as IKM_D shows with both parts descending.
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
              {{"km_date", true}, {"km_bus_id", true}}},
             // Functions in any case, as dBase reads them.
             {{"IKM_L", "str(9999-val(dtos(km_date)),8)+Str(km_bus_id,11)", false},
              {{"km_date", true}, {"km_bus_id", false}}}}) {
        std::vector<std::pair<std::string, bool>> got;
        // Column names come back in lower case, e.g. KM_BUS_ID gives km_bus_id, so the pairs
        // compare directly with the expected ones.
        for (const pg::KeyPart& p : pg::tagKey(k.tag)) got.emplace_back(p.column, p.descending);
        EXPECT_EQ(got, k.key) << k.tag.expression;
    }
    // Each refused expression must throw invalid_argument: an unknown function, arithmetic on a
    // field, STR without a width or with an empty one, an unbalanced parenthesis, a subtraction
    // with no constant, a name starting with a digit, and the empty expression.
    for (const char* refused :
         {"UPPER(BUS_NUMPL)", "BUS_ID*2", "SUBSTR(BUS_NUMPL,1,3)", "STR(KM_BUS_ID)",
          "STR(KM_BUS_ID,)", "DTOS(KM_DATE", "STR(-VAL(DTOS(KM_DATE)),8)",
          "STR(9-VAL(DTOS(KM_DATE),8)", "1BUS", ""})
        EXPECT_THROW(pg::tagKey({"X", refused, false}), std::invalid_argument) << refused;
    // Every tag of the catalogue has a key the server can order by.
    for (const TableSchema& t : schema()) EXPECT_NO_THROW(pg::createIndexSql(t)) << t.fileName;
}

// tableName and keyColumn are checked on real catalogue tables: Tkm gets the rowid column while
// Tbus keys on its own bus_id, and each sequence is named table_column_seq after them.
TEST(ServerSchema, NamesAndKeys) {
    EXPECT_EQ(pg::tableName(*findTable("Tcpville")), "t_cpville");
    EXPECT_EQ(pg::tableName(*findTable("Toperation")), "t_operation");
    EXPECT_EQ(pg::keyColumn(*findTable("Tkm")), "rowid");
    EXPECT_EQ(pg::keyColumn(*findTable("Tbus")), "bus_id");
    EXPECT_EQ(pg::sequenceName(*findTable("Tbus")), "t_bus_bus_id_seq");
    EXPECT_EQ(pg::sequenceName(*findTable("Tkm")), "t_km_rowid_seq");
    // The whole statement is compared as text, so quoting, column order, NOT NULL on the key and
    // the constraint named after the lower-cased primary tag must all match exactly.
    EXPECT_EQ(pg::createTableSql(*findTable("Ttypebus")),
              "CREATE TABLE \"t_type_bus\" (\"tybu_id\" bigint NOT NULL, \"tybu_mod\" "
              "varchar(50), CONSTRAINT \"itybu_pk\" PRIMARY KEY (\"tybu_id\"))");
    // Every cross-reference of the catalogue is a foreign key.
    size_t references = 0;
    // Summing referencedBy over all tables counts each cross-reference once, so foreignKeys must
    // yield one key per reference.
    for (const TableSchema& t : schema()) references += t.referencedBy.size();
    EXPECT_EQ(pg::foreignKeys().size(), references);
    // An embedded double quote is doubled and the whole name is wrapped in quotes.
    EXPECT_EQ(pg::Connection::quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

// An administrator tells the program's sessions in pg_stat_activity by their
// name; a name the connection string gives is kept.
TEST(ServerSchema, SessionsCarryTheProgramsName) {
    // This test needs a live server: TestDatabase provides a database and its connection string.
    test::TestDatabase db;
    const struct {
        std::string extra;
        const char* name;
    } cases[] = {{"", "corvanel"}, {" application_name=atelier", "atelier"}};
    for (const auto& k : cases) {
        // The extra text is appended to the connection string; with none, the session must still
        // carry the name corvanel.
        pg::Connection c(db.conninfo() + k.extra);
        // pg_backend_pid limits the row to this connection's own session, so other sessions' names
        // cannot interfere.
        EXPECT_EQ(std::string(c.exec("SELECT application_name FROM pg_stat_activity "
                                     "WHERE pid = pg_backend_pid()")
                                  .value(0, 0)),
                  k.name)
            << k.extra;
    }
}

// The server is the judge: each value read through COPY's binary form must
// give the very text COPY's text form gives (the text the import writes into
// the fields, and the store's values read).
TEST(ServerSchema, BinaryValuesGiveTheServersText) {
    test::TestDatabase db;
    pg::Connection c(db.conninfo());
    struct Case {
        pg::Column column;
        const char* values;  // a query of one column
    };
    using pg::ColumnType;
    // The cases cover edges of each type: numeric scales and their extremes, the integer bounds,
    // and dates around 1900, 1970, 2000 and leap days; the date series steps 97 days 37000 times,
    // about 3.59 million days, which reaches from year 1 to near year 9800.
    const std::vector<Case> cases{
        {{"v", ColumnType::Numeric, 19, 4},
         "SELECT v::numeric(19,4) FROM unnest(ARRAY['0', '-0.5', '0.0001', '-0.0001', '1', "
         "'9999', '10000', '10000.0001', '123456789012345.1234', '-999999999999999.9999', "
         "'100000000', '0.1'])"
         " AS v UNION ALL SELECT (g * 7.3219)::numeric(19,4) FROM generate_series(-3000, 3000) g"},
        {{"v", ColumnType::Numeric, 10, 2},
         "SELECT (g / 3.0)::numeric(10,2) FROM generate_series(-400, 400) g"},
        {{"v", ColumnType::Numeric, 20, 0},
         "SELECT v::numeric(20,0) FROM unnest(ARRAY['0', '99999999999999999999', "
         "'-10000000000000000000', '12', '10000']) AS v"},
        {{"v", ColumnType::SmallInt},
         "SELECT v::smallint FROM unnest(ARRAY[0, 1, -1, 32767, -32768, 255, 256]) AS v"},
        {{"v", ColumnType::Integer},
         "SELECT v::integer FROM unnest(ARRAY[0, -1, 2147483647, -2147483648, 65536]) AS v"},
        {{"v", ColumnType::BigInt},
         "SELECT v::bigint FROM unnest(ARRAY[0, -1, 9223372036854775807, "
         "-9223372036854775808, 4294967296]) AS v"},
        {{"v", ColumnType::Date},
         "SELECT v::date FROM unnest(ARRAY['0001-01-01', '1899-12-31', '1900-02-28', "
         "'1900-03-01', '1969-12-31', '1970-01-01', '1999-12-31', '2000-01-01', '2000-02-29', "
         "'2100-03-01', '9999-12-31']) AS v"
         " UNION ALL SELECT date '0001-01-01' + g * 97 FROM generate_series(0, 37000) g"},
        {{"v", ColumnType::Boolean}, "SELECT v FROM unnest(ARRAY[true, false]) AS v"},
        {{"v", ColumnType::Varchar, 20},
         "SELECT v::varchar(20) FROM unnest(ARRAY['', 'Prêt à rouler', E'a\\tb\\nc', "
         "E'anti\\\\slash', '€']) AS v"},
        {{"v", ColumnType::Text}, "SELECT repeat('é', 5000)"},
    };
    // The same query runs twice: the text COPY, unescaped, gives the expected strings, and the
    // binary COPY, converted by textOfBinary, must give the same list.
    for (const Case& k : cases) {
        std::vector<std::string> expected, got;
        c.copyOut("COPY (" + std::string(k.values) + ") TO STDOUT",
                  [&](std::string_view line) { expected.push_back(pg::unescapeCopyText(line)); });
        // One buffer serves every row; its content is copied into got right after each conversion.
        std::string text;
        c.copyOutBinary("COPY (" + std::string(k.values) + ") TO STDOUT (FORMAT binary)",
                        [&](const pg::Connection::BinaryFields& v) {
                            // Each row of these one-column queries must hold exactly one field,
                            // and it must not be NULL.
                            ASSERT_EQ(v.size(), 1u);
                            ASSERT_TRUE(v[0].has_value());
                            pg::textOfBinary(k.column, *v[0], text);
                            got.push_back(text);
                        });
        // An empty result would make the comparison pass vacuously, so at least one row is
        // required.
        ASSERT_GT(expected.size(), 0u) << k.values;
        EXPECT_EQ(got, expected) << k.values;
    }
    // NULLs come as such; values no field holds are refused.
    std::vector<std::optional<std::string>> rows;
    // The NULL date must arrive as an empty optional, while smallint 1 arrives as its two
    // big-endian bytes 0x00 0x01.
    c.copyOutBinary("COPY (SELECT NULL::date, 1::smallint) TO STDOUT (FORMAT binary)",
                    [&](const pg::Connection::BinaryFields& v) {
                        for (const auto& x : v)
                            rows.push_back(x ? std::optional<std::string>(*x) : std::nullopt);
                    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].has_value());
    EXPECT_EQ(rows[1], std::string("\0\1", 2));
    // These are values the server accepts but no field holds: NaN, infinity, year 10000 and a BC
    // date; textOfBinary must throw invalid_argument, and the exception must leave copyOutBinary.
    for (const auto& [column, value] : std::vector<std::pair<pg::Column, const char*>>{
             {{"v", ColumnType::Numeric, 19, 4}, "'NaN'::numeric"},
             {{"v", ColumnType::Date}, "'infinity'::date"},
             {{"v", ColumnType::Date}, "'10000-01-01'::date"},
             {{"v", ColumnType::Date}, "'0001-12-31 BC'::date"}}) {
        std::string text;
        EXPECT_THROW(
            c.copyOutBinary("COPY (SELECT " + std::string(value) + ") TO STDOUT (FORMAT binary)",
                            [&](const pg::Connection::BinaryFields& v) {
                                pg::textOfBinary(column, v.at(0).value(), text);
                            }),
            std::invalid_argument)
            << value;
    }
}

}  // namespace
}  // namespace corvanel
