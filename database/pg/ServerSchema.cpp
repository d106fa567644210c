/*
 * Maps the program's table schema onto the server: table and column names, column types from field
 * kinds, and tag expressions parsed into key parts that become ORDER BY lists and indexes. It also
 * builds the statements that create tables, indexes, foreign-key indexes and change-notice
 * triggers. keyPartSql alone decides where empty values sort, so createIndexSql's indexes and
 * orderSql's orders agree. Values cross both ways: parameterOf writes a value as text for the
 * server, and textOfBinary turns a binary result into the text valueFromText parses. Unreadable
 * values throw std::invalid_argument. ensureChangeNotices and unwritableTables ask the server what
 * the program can rely on.
 */
#include "database/pg/ServerSchema.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "database/pg/Connection.h"

namespace pg {

namespace {

std::string lower(std::string s) {
    // Lowers byte by byte; the cast keeps bytes above 127 valid arguments of std::tolower.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string q(const std::string& name) {
    return Connection::quoteIdentifier(name);
}

}  // namespace

std::string tableName(const TableSchema& t) {
    // The file's name without its last extension, lowered: "CLIENTS.DBF" gives "clients". A name
    // without a dot is kept whole, since find_last_of then returns npos.
    return lower(t.fileName.substr(0, t.fileName.find_last_of('.')));
}

std::string columnName(const std::string& fieldName) {
    return lower(fieldName);
}

std::string keyColumn(const TableSchema& t) {
    // A table without an identifier field is keyed by kRowIdColumn.
    return t.identifier.empty() ? kRowIdColumn : columnName(t.identifier);
}

std::string Column::sqlType() const {
    switch (type) {
        case ColumnType::SmallInt:
            return "smallint";
        case ColumnType::Integer:
            return "integer";
        case ColumnType::BigInt:
            return "bigint";
        case ColumnType::Numeric:
            // Width and decimals are used as stored: 10 and 2 give "numeric(10,2)".
            return "numeric(" + std::to_string(width) + "," + std::to_string(decimals) + ")";
        case ColumnType::Date:
            return "date";
        case ColumnType::Boolean:
            return "boolean";
        case ColumnType::Text:
            return "text";
        case ColumnType::Varchar:
            return "varchar(" + std::to_string(width) + ")";
    }
    // Reached only for a type value outside the enumerators.
    return "text";
}

Column columnOf(const FieldSchema& f) {
    // The column is text unless the kind says otherwise; width and decimals come from the field's
    // storage.
    Column c{columnName(f.storage.name), ColumnType::Text, f.storage.length, f.storage.decimals};
    using corvanel::FieldKind;
    switch (f.kind) {
        case FieldKind::SmallInt:
            c.type = ColumnType::SmallInt;
            break;
        case FieldKind::Float:
            // Up to 9 digits always fit integer (999999999 is below 2^31), and up to 18 fit
            // bigint; decimals or more digits need numeric. Width 5 gives integer, 12 gives
            // bigint, and 8 with 2 decimals gives numeric(8,2).
            if (f.storage.decimals > 0 || f.storage.length > 18)
                c.type = ColumnType::Numeric;
            else
                c.type = f.storage.length <= 9 ? ColumnType::Integer : ColumnType::BigInt;
            break;
        case FieldKind::String:
            c.type = ColumnType::Varchar;
            break;
        case FieldKind::Memo:
            c.type = ColumnType::Text;
            break;
        case FieldKind::Date:
            c.type = ColumnType::Date;
            break;
        case FieldKind::Boolean:
            c.type = ColumnType::Boolean;
            break;
    }
    return c;
}

namespace {

// Takes `word` (letters in any case) off the front of s; false when s does
// not begin with it.
bool take(std::string_view& s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
    s.remove_prefix(word.size());
    return true;
}

// Takes ",<digits>)" (a STR width) off the end of s.
bool takeWidth(std::string_view& s) {
    if (s.empty() || s.back() != ')') return false;
    size_t i = s.size() - 1;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // No digit, digits reaching the start, or no comma before them: not a width.
    if (i == s.size() - 1 || i == 0 || s[i - 1] != ',') return false;
    s.remove_suffix(s.size() - (i - 1));
    return true;
}

bool isName(std::string_view s) {
    // A letter or underscore first, then only letters, digits and underscores.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// One part of a key expression: a field, STR(field,n), DTOS(field), or
// STR(99…9-VAL(DTOS(field)),n), the newest day first; nullopt for any other.
std::optional<KeyPart> keyPart(std::string_view s) {
    bool descending = false;
    // For "STR(99999999-VAL(DTOS(DAY)),8)", the width ",8)" goes first, then the nines,
    // "-VAL(DTOS(" and "))", leaving "DAY" descending. Neither the width nor the count of nines is
    // checked.
    if (take(s, "STR(")) {
        if (!takeWidth(s)) return std::nullopt;
        // Without nines, STR(field,n) orders as the field itself, ascending.
        if (take(s, "9")) {
            while (take(s, "9")) {
            }
            if (!take(s, "-VAL(DTOS(") || !s.ends_with("))")) return std::nullopt;
            s.remove_suffix(2);
            descending = true;
        }
    } else if (take(s, "DTOS(")) {
        if (!s.ends_with(')')) return std::nullopt;
        s.remove_suffix(1);
    }
    // What is left must be a bare field name, lowered as its column is.
    if (!isName(s)) return std::nullopt;
    return KeyPart{columnName(std::string(s)), descending};
}

}  // namespace

std::vector<KeyPart> tagKey(const corvanel::TagSchema& tag) {
    std::vector<KeyPart> key;
    std::string expr;
    // Spaces are dropped before splitting, so "NAME + DTOS(DAY)" splits into "NAME" and
    // "DTOS(DAY)".
    for (char c : tag.expression)
        if (c != ' ') expr += c;
    size_t start = 0;
    for (;;) {
        const size_t end = expr.find('+', start);
        const std::string_view part =
            std::string_view(expr).substr(start, end == std::string::npos ? end : end - start);
        const std::optional<KeyPart> k = keyPart(part);
        // Every part must be understood: an empty expression, or one like "NAME++DAY", throws on
        // its empty part.
        if (!k) throw std::invalid_argument("clé d'index non traduite : " + tag.expression);
        key.push_back(*k);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A descending tag flips every part, so a part already newest first becomes ascending.
    if (tag.descending)
        for (KeyPart& p : key) p.descending = !p.descending;
    return key;
}

std::string keyPartSql(const TableSchema& t, const KeyPart& p) {
    // The key column gets no NULLS clause. Every other column puts empty values first ascending
    // and last descending, so the empty value is the smallest either way.
    if (p.column == keyColumn(t)) return q(p.column) + (p.descending ? " DESC" : "");
    return q(p.column) + (p.descending ? " DESC NULLS LAST" : " NULLS FIRST");
}

std::string orderSql(const TableSchema& t, const std::string& tag, bool reversed) {
    // Each table has the one tag of its schema, and the name is compared in any case.
    if (strcasecmp(tag.c_str(), t.tag.name.c_str()) != 0)
        throw Error(t.cursor + ": Index '" + tag + "' non trouvé");
    std::vector<KeyPart> key = tagKey(t.tag);
    // The key column is appended unless the key already holds it; it breaks ties so the order is
    // total.
    if (std::none_of(key.begin(), key.end(),
                     [&](const KeyPart& p) { return p.column == keyColumn(t); }))
        key.push_back({keyColumn(t), false});
    std::string sql;
    for (KeyPart p : key) {
        // reversed flips each part: "name" NULLS FIRST becomes "name" DESC NULLS LAST, the exact
        // backward order.
        p.descending = p.descending != reversed;
        sql += (sql.empty() ? "" : ", ") + keyPartSql(t, p);
    }
    return sql;
}

std::vector<ForeignKey> foreignKeys() {
    std::vector<ForeignKey> out;
    // One entry per reference to table `to`, from the referencing table's field; the constraint is
    // named "<from>_<column>_fkey".
    for (const TableSchema& to : corvanel::schema())
        for (const corvanel::ReferenceSchema& r : to.referencedBy) {
            const TableSchema* from = corvanel::findTable(r.cursor);
            const std::string column = columnName(r.field);
            out.push_back({from, column, &to, tableName(*from) + "_" + column + "_fkey"});
        }
    return out;
}

std::string sequenceName(const TableSchema& t) {
    // Table "clients" with identifier "NUM" gives "clients_num_seq".
    return tableName(t) + "_" + keyColumn(t) + "_seq";
}

corvanel::Value valueFromText(const Column& c, std::string_view text) {
    auto refuse = [&]() -> corvanel::Value {
        throw std::invalid_argument("valeur « " + std::string(text) + " » illisible");
    };
    switch (c.type) {
        case ColumnType::SmallInt:
        case ColumnType::Integer:
        case ColumnType::BigInt: {
            int64_t v = 0;
            // The whole text must be an integer; it is returned as a double.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec != std::errc() || end != text.data() + text.size()) return refuse();
            return double(v);
        }
        case ColumnType::Numeric: {
            double v = 0;
            if (!dbase::readNumber(text, v)) return refuse();
            return v;
        }
        case ColumnType::Date: {
            // Only "YYYY-MM-DD" is read; its digits go as "YYYYMMDD" to dbase::Date::fromDbf,
            // whose refusal is refused here too.
            if (text.size() != 10 || text[4] != '-' || text[7] != '-') return refuse();
            std::string digits;
            digits.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
            auto d = dbase::Date::fromDbf(digits);
            if (!d) return refuse();
            return *d;
        }
        case ColumnType::Boolean:
            // The server's text of a boolean is "t" or "f".
            if (text == "t") return true;
            if (text == "f") return false;
            return refuse();
        case ColumnType::Text:
        case ColumnType::Varchar:
            return std::string(text);
    }
    return refuse();
}

namespace {

// Whole numbers of the binary forms: big-endian, two's complement.
int64_t signedAt(std::string_view b, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t k = 0; k < width; ++k) v = v << 8 | uint8_t(b[at + k]);
    // Below 8 bytes a set top bit is extended: the two bytes FF FE give -2.
    if (width < 8 && (v >> (8 * width - 1)) != 0) v |= ~uint64_t(0) << (8 * width);
    return int64_t(v);  // modulo 2^64: two's complement
}

// d (0 to 10^width - 1) in `width` digits, leading zeros kept, at p.
char* putDigits(char* p, int64_t d, int width) {
    // Digits are written right to left: 42 in width 4 gives "0042".
    for (int k = width - 1; k >= 0; --k, d /= 10) p[k] = char('0' + d % 10);
    return p + width;
}

// numeric: digit count, weight of the first digit, sign, display scale
// (16 bits each), then the digits in base 10000, most significant first.
// Written as the server writes it: the integral part without leading
// zeros ("0" when there is none), then exactly `scale` decimals.
void putNumeric(std::string& out, std::string_view b) {
    auto refuse = []() { throw std::invalid_argument("valeur numeric illisible"); };
    if (b.size() < 8) refuse();
    const int64_t count = signedAt(b, 0, 2), weight = signedAt(b, 2, 2);
    // The sign is masked to 16 bits because signedAt extends 0xC000 as negative. Only 0 (positive)
    // and 0x4000 (negative) pass.
    const uint64_t sign = uint64_t(signedAt(b, 4, 2)) & 0xFFFF;
    const int64_t scale = signedAt(b, 6, 2);
    // The length must match the digit count exactly.
    if (count < 0 || scale < 0 || b.size() != 8 + 2 * size_t(count) ||
        (sign != 0 && sign != 0x4000))
        refuse();
    auto digit = [&](int64_t k) -> int64_t {  // base-10000 digit k (0 = first)
        if (k < 0 || k >= count) return 0;
        const int64_t d = signedAt(b, 8 + 2 * size_t(k), 2);
        if (d < 0 || d > 9999) refuse();
        return d;
    };
    // Room for a sign, a point, four characters per integral group (at least one), the decimals,
    // and four spare.
    out.resize(size_t(2 + 4 * std::max<int64_t>(weight + 1, 1) + scale + 4));
    char* p = out.data();
    if (sign == 0x4000) *p++ = '-';
    // A value below 1 has a negative weight, as 0.05 has weight -1 and digits [500], and writes
    // "0" before the point.
    if (weight < 0) {
        *p++ = '0';
    } else {
        // The first group is written without leading zeros and the rest padded to 4. Groups past
        // count read as 0, so 10000 (count 1, weight 1) gives "1" then "0000".
        p = std::to_chars(p, p + 8, digit(0)).ptr;
        for (int64_t k = 1; k <= weight; ++k) p = putDigits(p, digit(k), 4);
    }
    if (scale > 0) {
        *p++ = '.';
        // Decimals start at group weight + 1, and the last group is cut to what scale still needs.
        // 1234.5 at scale 2 (digits 1234, 5000) writes 5000 / 100 as "50", giving "1234.50"; 0.05
        // writes 500 / 100 as "05".
        for (int64_t written = 0, k = weight + 1; written < scale; ++k) {
            const int64_t n = std::min<int64_t>(4, scale - written);
            p = putDigits(p, digit(k) / (n == 4 ? 1 : n == 3 ? 10 : n == 2 ? 100 : 1000), int(n));
            written += n;
        }
    }
    out.resize(size_t(p - out.data()));
}

// date: days since 2000-01-01 (32 bits); written YYYY-MM-DD.
void putDate(std::string& out, std::string_view b) {
    if (b.size() != 4) throw std::invalid_argument("date illisible");
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
    const int64_t z = signedAt(b, 0, 4) + 10957 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    // The year is written in four digits, so years outside 1..9999 are refused.
    if (year < 1 || year > 9999) throw std::invalid_argument("date hors des années 1 à 9999");
    out.resize(10);
    char* p = putDigits(out.data(), year, 4);
    *p++ = '-';
    p = putDigits(p, month, 2);
    *p++ = '-';
    putDigits(p, day, 2);
}

}  // namespace

// Writes the text the server would send for the column, so valueFromText reads binary results as
// it reads text ones. out is reused and its old contents replaced.
void textOfBinary(const Column& c, std::string_view b, std::string& out) {
    // Any int64 fits in 24 characters; out is sized, written, then cut to what to_chars wrote.
    auto whole = [&](size_t width) {
        if (b.size() != width) throw std::invalid_argument("nombre entier illisible");
        out.resize(24);
        out.resize(size_t(std::to_chars(out.data(), out.data() + 24, signedAt(b, 0, width)).ptr -
                          out.data()));
    };
    switch (c.type) {
        case ColumnType::SmallInt:
            return whole(2);
        case ColumnType::Integer:
            return whole(4);
        case ColumnType::BigInt:
            return whole(8);
        case ColumnType::Numeric:
            return putNumeric(out, b);
        case ColumnType::Date:
            return putDate(out, b);
        case ColumnType::Boolean:
            if (b.size() != 1) throw std::invalid_argument("valeur logique illisible");
            // Any non-zero byte is true.
            out.assign(1, b[0] ? 't' : 'f');
            return;
        case ColumnType::Text:
        case ColumnType::Varchar:
            out.assign(b);
            return;
    }
}

Column keyColumnOf(const TableSchema& t) {
    // The rowid column is bigint; otherwise the identifier field gives its own column.
    if (t.identifier.empty()) return Column{kRowIdColumn, ColumnType::BigInt};
    return columnOf(t.fields[corvanel::fieldPosition(t, t.identifier)]);
}

Param parameterOf(const corvanel::Value& v) {
    // Null becomes an absent parameter, sent as SQL NULL. Numbers use std::to_chars, the shortest
    // text that reads back equal. Dates become zero-padded YYYY-MM-DD and booleans "t" or "f"; any
    // other alternative throws.
    return std::visit(
        [](const auto& x) -> Param {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, dbase::Null>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int64_t>) {
                char buf[32];
                auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
                return std::string(buf, end);
            } else if constexpr (std::is_same_v<T, dbase::Date>) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", x.year, x.month, x.day);
                return std::string(buf);
            } else if constexpr (std::is_same_v<T, bool>) {
                return std::string(x ? "t" : "f");
            } else {
                throw std::invalid_argument("valeur d'un type sans colonne sur le serveur");
            }
        },
        v);
}

namespace {

// Whether the tag orders the table by its identifier alone, ascending.
bool tagIsPrimaryKey(const TableSchema& t) {
    // Only an identifier field can be the primary key.
    if (t.identifier.empty()) return false;
    const std::vector<KeyPart> key = tagKey(t.tag);
    return key.size() == 1 && !key[0].descending && key[0].column == columnName(t.identifier);
}

}  // namespace

std::string createTableSql(const TableSchema& t) {
    std::string sql = "CREATE TABLE " + q(tableName(t)) + " (";
    // Without an identifier, the rowid column comes first.
    if (t.identifier.empty()) sql += q(kRowIdColumn) + " bigint NOT NULL, ";
    for (const FieldSchema& f : t.fields) {
        const Column c = columnOf(f);
        sql += q(c.name) + " " + c.sqlType();
        if (f.storage.name == t.identifier) sql += " NOT NULL";
        sql += ", ";
    }
    // When the tag is the identifier alone, ascending, the primary key takes the tag's name and
    // its index serves the tag, so createIndexSql makes none. Tag ID on identifier ID names the
    // constraint "id".
    const std::string pkName = tagIsPrimaryKey(t) ? lower(t.tag.name) : tableName(t) + "_pkey";
    sql += "CONSTRAINT " + q(pkName) + " PRIMARY KEY (" + q(keyColumn(t)) + "))";
    return sql;
}

std::vector<std::string> createIndexSql(const TableSchema& t) {
    std::vector<std::string> out;
    const std::string table = q(tableName(t));
    const std::vector<KeyPart> key = tagKey(t.tag);
    if (!tagIsPrimaryKey(t)) {
        std::string cols;
        for (const KeyPart& p : key) cols += (cols.empty() ? "" : ", ") + keyPartSql(t, p);
        // The rowid last: rows of equal keys keep the file's order.
        if (t.identifier.empty()) cols += ", " + q(kRowIdColumn);
        // The index bears the tag's lowered name.
        out.push_back("CREATE INDEX " + q(lower(t.tag.name)) + " ON " + table + " (" + cols + ")");
    }
    for (const ForeignKey& fk : foreignKeys()) {
        // A tag that begins with the column serves the searches already.
        if (fk.from != &t || (!key.empty() && key[0].column == fk.column)) continue;
        // Only references from this table get an index, named "<table>_<column>_ref".
        out.push_back("CREATE INDEX " + q(tableName(t) + "_" + fk.column + "_ref") + " ON " +
                      table + " (" + q(fk.column) + ")");
    }
    return out;
}

namespace {
constexpr const char* kNoticeFunction = "corvanel_notify_change";
}

std::vector<std::string> changeNoticeSql() {
    // The channel and the function are names of this program, not values:
    // the payload is the table's name as the server knows it.
    std::vector<std::string> out{
        "CREATE OR REPLACE FUNCTION " + q(kNoticeFunction) +
        "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM pg_notify('" +
        std::string(kChangeChannel) + "', TG_TABLE_NAME); RETURN NULL; END$$"};
    // Each table's trigger is dropped first, so running the list again replaces it rather than
    // failing. Statement triggers fire once per statement and also on TRUNCATE.
    for (const TableSchema& t : corvanel::schema()) {
        const std::string table = q(tableName(t));
        out.push_back("DROP TRIGGER IF EXISTS " + q(kNoticeFunction) + " ON " + table);
        out.push_back("CREATE TRIGGER " + q(kNoticeFunction) +
                      " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + table +
                      " FOR EACH STATEMENT EXECUTE FUNCTION " + q(kNoticeFunction) + "()");
    }
    return out;
}

bool ensureChangeNotices(Connection& c) {
    const Result have = c.exec(
        "SELECT count(DISTINCT tgrelid) FROM pg_trigger WHERE tgname = $1 AND NOT tgisinternal",
        {std::string(kNoticeFunction)});
    // Notices count as installed when as many distinct tables carry a trigger of this name as the
    // schema has tables. Any other count reinstalls the whole list.
    if (std::stoul(std::string(have.value(0, 0))) == corvanel::schema().size()) return true;
    try {
        // Everything runs in one transaction, so a refusal part way leaves nothing half made.
        Transaction tx(c);
        for (const std::string& sql : changeNoticeSql()) c.exec(sql);
        tx.commit();
    } catch (const Error& e) {
        // A lost connection is rethrown; any other failure answers false.
        if (e.lost()) throw;
        return false;  // not the owner, or no right to create a function
    }
    return true;
}

std::vector<const TableSchema*> unwritableTables(Connection& c) {
    std::vector<const TableSchema*> out;
    // Names are quoted because to_regclass reads its text as an SQL name.
    for (const TableSchema& t : corvanel::schema()) {
        // Names travel as values: to_regclass answers NULL for a table
        // missing rather than failing.
        const Result r = c.exec(
            "SELECT to_regclass($1) IS NOT NULL AND NOT ("
            "has_table_privilege(to_regclass($1), 'INSERT') AND "
            "has_table_privilege(to_regclass($1), 'UPDATE') AND "
            "has_table_privilege(to_regclass($1), 'DELETE') AND "
            "(to_regclass($2) IS NULL OR has_sequence_privilege(to_regclass($2), 'USAGE')))",
            {q(tableName(t)), q(sequenceName(t))});
        // The answer is "t" only for a table that exists and lacks INSERT, UPDATE or DELETE, or
        // whose existing sequence lacks USAGE. A missing table is not listed.
        if (r.value(0, 0) == "t") out.push_back(&t);
    }
    return out;
}

}  // namespace pg
