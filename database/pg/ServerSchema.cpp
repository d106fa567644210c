#include "database/pg/ServerSchema.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <regex>
#include <stdexcept>

#include "database/pg/Connection.h"

namespace pg {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string q(const std::string& name) {
    return Connection::quoteIdentifier(name);
}

}  // namespace

std::string tableName(const TableSchema& t) {
    return lower(t.fileName.substr(0, t.fileName.find_last_of('.')));
}

std::string columnName(const std::string& fieldName) {
    return lower(fieldName);
}

std::string keyColumn(const TableSchema& t) {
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
    return "text";
}

Column columnOf(const FieldSchema& f) {
    Column c{columnName(f.storage.name), ColumnType::Text, f.storage.length, f.storage.decimals};
    using corvanel::FieldKind;
    switch (f.kind) {
        case FieldKind::SmallInt:
            c.type = ColumnType::SmallInt;
            break;
        case FieldKind::Float:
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

std::vector<KeyPart> tagKey(const corvanel::TagSchema& tag) {
    static const std::regex field(R"(([A-Za-z_][A-Za-z0-9_]*))");
    static const std::regex str(R"(STR\(([A-Za-z_][A-Za-z0-9_]*),\d+\))", std::regex::icase);
    static const std::regex dtos(R"(DTOS\(([A-Za-z_][A-Za-z0-9_]*)\))", std::regex::icase);
    static const std::regex newest(R"(STR\(9+-VAL\(DTOS\(([A-Za-z_][A-Za-z0-9_]*)\)\),\d+\))",
                                   std::regex::icase);
    std::vector<KeyPart> key;
    std::string expr;
    for (char c : tag.expression)
        if (c != ' ') expr += c;
    size_t start = 0;
    for (;;) {
        const size_t end = expr.find('+', start);
        const std::string part = expr.substr(start, end == std::string::npos ? end : end - start);
        std::smatch m;
        if (std::regex_match(part, m, newest))
            key.push_back({columnName(m[1]), true});
        else if (std::regex_match(part, m, str) || std::regex_match(part, m, dtos) ||
                 std::regex_match(part, m, field))
            key.push_back({columnName(m[1]), false});
        else
            throw std::invalid_argument("clé d'index non traduite : " + tag.expression);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (tag.descending)
        for (KeyPart& p : key) p.descending = !p.descending;
    return key;
}

std::vector<ForeignKey> foreignKeys() {
    std::vector<ForeignKey> out;
    for (const TableSchema& to : corvanel::schema())
        for (const corvanel::ReferenceSchema& r : to.referencedBy) {
            const TableSchema* from = corvanel::findTable(r.cursor);
            const std::string column = columnName(r.field);
            out.push_back({from, column, &to, tableName(*from) + "_" + column + "_fkey"});
        }
    return out;
}

std::string sequenceName(const TableSchema& t) {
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
            if (text.size() != 10 || text[4] != '-' || text[7] != '-') return refuse();
            std::string digits;
            digits.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
            auto d = dbase::Date::fromDbf(digits);
            if (!d) return refuse();
            return *d;
        }
        case ColumnType::Boolean:
            if (text == "t") return true;
            if (text == "f") return false;
            return refuse();
        case ColumnType::Text:
        case ColumnType::Varchar:
            return std::string(text);
    }
    return refuse();
}

Param parameterOf(const corvanel::Value& v) {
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
    if (t.identifier.empty()) return false;
    const std::vector<KeyPart> key = tagKey(t.tag);
    return key.size() == 1 && !key[0].descending && key[0].column == columnName(t.identifier);
}

}  // namespace

std::string createTableSql(const TableSchema& t) {
    std::string sql = "CREATE TABLE " + q(tableName(t)) + " (";
    if (t.identifier.empty()) sql += q(kRowIdColumn) + " bigint NOT NULL, ";
    for (const FieldSchema& f : t.fields) {
        const Column c = columnOf(f);
        sql += q(c.name) + " " + c.sqlType();
        if (f.storage.name == t.identifier) sql += " NOT NULL";
        sql += ", ";
    }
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
        for (const KeyPart& p : key)
            cols += (cols.empty() ? "" : ", ") + q(p.column) + (p.descending ? " DESC" : "");
        // The rowid last: rows of equal keys keep the file's order.
        if (t.identifier.empty()) cols += ", " + q(kRowIdColumn);
        out.push_back("CREATE INDEX " + q(lower(t.tag.name)) + " ON " + table + " (" + cols + ")");
    }
    for (const ForeignKey& fk : foreignKeys()) {
        // A tag that begins with the column serves the searches already.
        if (fk.from != &t || (!key.empty() && key[0].column == fk.column)) continue;
        out.push_back("CREATE INDEX " + q(tableName(t) + "_" + fk.column + "_ref") + " ON " +
                      table + " (" + q(fk.column) + ")");
    }
    return out;
}

}  // namespace pg
