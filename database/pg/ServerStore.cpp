/*
 * Reads the catalogue's tables from a PostgreSQL server as rows and stores batches of writes to
 * them. Every read starts from a Selection: the quoted column list, with the identity column
 * first, and the type of each requested field. rowAt turns one result row into a Row using that
 * Selection. Ordered reads go through ServerOrder, which fetches pages with LIMIT/OFFSET;
 * whole-table scans use a binary COPY; apply runs a batch of writes in one transaction. Values
 * never appear in statement text: they always travel as $n parameters.
 */
#include "database/pg/ServerStore.h"

#include <algorithm>
#include <charconv>

#include "database/pg/ServerSchema.h"

namespace pg {

namespace {

using corvanel::Row;
using corvanel::RowId;
using corvanel::Value;

std::string q(const std::string& name) {
    return Connection::quoteIdentifier(name);
}

// What a statement reads of a table: the identity column, then the fields.
struct Selection {
    std::string columns;  // "\"rowid\", \"km_bus_id\", …"
    std::vector<Column> types;
};

// Result column 0 is always the identity column and column c+1 holds types[c]; rowAt relies on
// this layout. A field named twice is selected twice.
Selection select(const TableSchema& t, const std::vector<std::string>& fields) {
    Selection s{q(keyColumn(t)), {}};
    for (const std::string& f : fields) {
        s.types.push_back(columnOf(t.fields[corvanel::fieldPosition(t, f)]));
        s.columns += ", " + q(s.types.back().name);
    }
    return s;
}

// Parses the decimal text of an identity value. When the text does not start with digits,
// from_chars leaves id untouched, so the answer is 0.
RowId idOf(std::string_view text) {
    RowId id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

// Row k of r, read with Selection s. A SQL NULL becomes dbase::Null; any other value is decoded
// from its text by the column's type.
Row rowAt(const Result& r, int k, const Selection& s) {
    Row row{idOf(r.value(k, 0)), {}};
    row.values.reserve(s.types.size());
    for (size_t c = 0; c < s.types.size(); ++c)
        row.values.push_back(r.isNull(k, int(c + 1))
                                 ? Value(dbase::Null{})
                                 : valueFromText(s.types[c], r.value(k, int(c + 1))));
    return row;
}

// The rows of a statement ending in ORDER BY, a page at a time.
class ServerOrder : public corvanel::RowOrder {
  public:
    ServerOrder(Connection& c, std::string sql, std::vector<Param> params, Selection s)
        : c_(c), sql_(std::move(sql)), params_(std::move(params)), s_(std::move(s)) {}
    // A new page is fetched only after the current one is used up. LIMIT and OFFSET are numbered
    // after the statement's own parameters: with one parameter they become $2 and $3. Paging by
    // OFFSET stays consistent because orderSql ends every key with the identity column, which
    // makes the order total.
    bool next(Row& row) override {
        if (at_ >= page_.rows()) {
            if (done_) return false;
            std::vector<Param> p = params_;
            p.push_back(std::to_string(size_));
            p.push_back(std::to_string(offset_));
            page_ = c_.exec(sql_ + " LIMIT $" + std::to_string(params_.size() + 1) + " OFFSET $" +
                                std::to_string(params_.size() + 2),
                            p);
            at_ = 0;
            offset_ += page_.rows();
            // A page shorter than requested was the last one. Page sizes grow 256, 1024, 4096,
            // 16384, 65536, then stay at 262144 (1 << 18). OFFSET advances by the rows actually
            // received.
            done_ = page_.rows() < size_;
            size_ = std::min(size_ * 4, 1 << 18);
            // This happens when the previous page exactly filled its limit and no rows remain.
            if (page_.rows() == 0) return false;
        }
        row = rowAt(page_, at_++, s_);
        return true;
    }

  private:
    Connection& c_;
    std::string sql_;
    std::vector<Param> params_;
    Selection s_;
    Result page_;
    int at_ = 0;
    int size_ = 256;
    long long offset_ = 0;
    bool done_ = false;
};

}  // namespace

namespace {

// Reads the whole table in the order of the tag; reversed flips every key part, including where
// NULLs sort. The statement takes no parameters of its own.
std::unique_ptr<corvanel::RowOrder> tagOrder(Connection& c, const TableSchema& t,
                                             const std::string& tag,
                                             const std::vector<std::string>& fields,
                                             bool reversed) {
    Selection s = select(t, fields);
    std::string sql = "SELECT " + s.columns + " FROM " + q(tableName(t)) + " ORDER BY " +
                      orderSql(t, tag, reversed);
    return std::make_unique<ServerOrder>(c, std::move(sql), std::vector<Param>{}, std::move(s));
}

}  // namespace

std::unique_ptr<corvanel::RowOrder> ServerStore::order(const TableSchema& t, const std::string& tag,
                                                       const std::vector<std::string>& fields) {
    return tagOrder(c_, t, tag, fields, false);
}

std::unique_ptr<corvanel::RowOrder> ServerStore::orderReversed(
    const TableSchema& t, const std::string& tag, const std::vector<std::string>& fields) {
    return tagOrder(c_, t, tag, fields, true);
}

// A Null value becomes IS NULL, because "= NULL" matches no row in SQL. When fn returns false the
// loop stops, so later pages are never fetched.
void ServerStore::forEachWhere(const TableSchema& t, const std::string& tag,
                               const std::string& field, const Value& value,
                               const std::vector<std::string>& fields,
                               const std::function<bool(const Row&)>& fn) {
    Selection s = select(t, fields);
    const std::string column = q(columnOf(t.fields[corvanel::fieldPosition(t, field)]).name);
    const Param p = parameterOf(value);
    std::string sql = "SELECT " + s.columns + " FROM " + q(tableName(t)) + " WHERE " + column +
                      (p ? " = $1" : " IS NULL") + " ORDER BY " + orderSql(t, tag);
    ServerOrder rows(c_, std::move(sql), p ? std::vector<Param>{p} : std::vector<Param>{},
                     std::move(s));
    Row row;
    while (rows.next(row))
        if (!fn(row)) return;
}

// Filters on the first column of the table's own tag key; orderSql has already thrown if tag is
// not that tag. The answer is the first matching row in tag order, or nullopt when none matches.
std::optional<Row> ServerStore::seek(const TableSchema& t, const std::string& tag,
                                     const Value& value, const std::vector<std::string>& fields) {
    const std::string order = orderSql(t, tag);
    const std::string first = tagKey(t.tag).front().column;
    const Selection s = select(t, fields);
    const Param p = parameterOf(value);
    const Result r =
        c_.exec("SELECT " + s.columns + " FROM " + q(tableName(t)) + " WHERE " + q(first) +
                    (p ? " = $1" : " IS NULL") + " ORDER BY " + order + " LIMIT 1",
                p ? std::vector<Param>{p} : std::vector<Param>{});
    if (r.rows() == 0) return std::nullopt;
    return rowAt(r, 0, s);
}

// Looks the row up by its identity column, with the id passed as decimal text.
std::optional<Row> ServerStore::row(const TableSchema& t, RowId id,
                                    const std::vector<std::string>& fields) {
    const Selection s = select(t, fields);
    const Result r = c_.exec(
        "SELECT " + s.columns + " FROM " + q(tableName(t)) + " WHERE " + q(keyColumn(t)) + " = $1",
        {std::to_string(id)});
    if (r.rows() == 0) return std::nullopt;
    return rowAt(r, 0, s);
}

void ServerStore::scan(const TableSchema& t, const std::vector<std::string>& fields,
                       const std::function<void(const Row&)>& fn) {
    read(t, fields, true, fn);
}

void ServerStore::scanValues(const TableSchema& t, const std::vector<std::string>& fields,
                             const std::function<void(const Row&)>& fn) {
    read(t, fields, false, fn);
}

// Example with ids asked for and fields {BUS_ID, BUS_NOM}, where BUS_ID is the identifier: columns
// becomes [bus_id, bus_nom] and at becomes [0, 1]. The identifier's value and the row id therefore
// come from the same COPY field.
void ServerStore::read(const TableSchema& t, const std::vector<std::string>& fields, bool withId,
                       const std::function<void(const Row&)>& fn) {
    // Each column is read once (the identifier asked for as a field is the
    // identity column), in binary form: the identity column first when the
    // rows' ids are asked for, then the others.
    std::vector<Column> columns;
    if (withId) columns.push_back(keyColumnOf(t));
    std::vector<size_t> at;  // each field's place among columns
    for (const std::string& f : fields) {
        const Column c = columnOf(t.fields[corvanel::fieldPosition(t, f)]);
        const auto known = std::find_if(columns.begin(), columns.end(),
                                        [&](const Column& k) { return k.name == c.name; });
        at.push_back(size_t(known - columns.begin()));
        if (known == columns.end()) columns.push_back(c);
    }
    std::string list;
    for (const Column& c : columns) list += (list.empty() ? "" : ", ") + q(c.name);
    if (list.empty()) list = "NULL";  // no field and no id: a row count
    Row row;
    std::string text;
    c_.copyOutBinary(
        "COPY (SELECT " + list + " FROM " + q(tableName(t)) + ") TO STDOUT (FORMAT binary)",
        [&](const Connection::BinaryFields& values) {
            // Each COPY row must carry one field per column. With the "NULL" placeholder there are
            // no columns but still one field, hence the max with 1. The identity field must never
            // be NULL.
            if (values.size() != std::max<size_t>(1, columns.size()) || (withId && !values[0]))
                throw Error(tableName(t) + " : ligne mal formée");
            // Binary values are turned into text first and then decoded as for a normal result.
            // The text buffer and row are reused for every row, so fn sees the same Row object
            // each time and must copy anything it keeps.
            if (withId) {
                textOfBinary(columns[0], *values[0], text);
                row.id = idOf(text);
            }
            row.values.clear();
            for (size_t k = 0; k < at.size(); ++k) {
                const auto& v = values[at[k]];
                if (!v) {
                    row.values.emplace_back(dbase::Null{});
                    continue;
                }
                textOfBinary(columns[at[k]], *v, text);
                row.values.push_back(valueFromText(columns[at[k]], text));
            }
            fn(row);
        });
}

// All writes go into one transaction, and commit is reached only when every write has succeeded.
// The answer holds one id per write, in the order of the writes.
std::vector<RowId> ServerStore::apply(const std::vector<corvanel::RowWrite>& writes) {
    using Kind = corvanel::RowWrite::Kind;
    Transaction tx(c_);
    std::vector<RowId> ids;
    for (const corvanel::RowWrite& w : writes) {
        const std::string table = q(tableName(*w.table));
        const std::string key = q(keyColumn(*w.table));
        std::vector<Param> params;
        std::string sql;
        if (w.kind == Kind::Insert) {
            std::string cols, marks;
            for (const auto& [field, v] : w.values) {
                params.push_back(parameterOf(v));
                cols += (cols.empty() ? "" : ", ") +
                        q(columnOf(w.table->fields[corvanel::fieldPosition(*w.table, field)]).name);
                marks += (marks.empty() ? "$" : ", $") + std::to_string(params.size());
            }
            // An insert with no values uses DEFAULT VALUES, so every column takes its default.
            // RETURNING gives back the identity value the row received.
            sql = "INSERT INTO " + table +
                  (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")") +
                  " RETURNING " + key;
        } else if (w.kind == Kind::Update) {
            std::string sets;
            for (const auto& [field, v] : w.values) {
                params.push_back(parameterOf(v));
                sets +=
                    (sets.empty() ? "" : ", ") +
                    q(columnOf(w.table->fields[corvanel::fieldPosition(*w.table, field)]).name) +
                    " = $" + std::to_string(params.size());
            }
            params.push_back(std::to_string(w.id));
            // An update with no values still needs a SET clause. A no-op assignment keeps the
            // statement valid and lets RETURNING confirm that the row exists.
            if (sets.empty()) sets = key + " = " + key;
            // The values take $1 to $n, and the row's id is the last parameter.
            sql = "UPDATE " + table + " SET " + sets + " WHERE " + key + " = $" +
                  std::to_string(params.size()) + " RETURNING " + key;
        } else {
            params.push_back(std::to_string(w.id));
            sql = "DELETE FROM " + table + " WHERE " + key + " = $1 RETURNING " + key;
        }
        const Result r = c_.exec(sql, params);
        // When an update or delete matches no row, RETURNING yields nothing. This aborts the whole
        // batch before the commit.
        if (r.rows() != 1)
            throw Error(w.table->cursor + ": enregistrement " + std::to_string(w.id) +
                        " introuvable");
        ids.push_back(idOf(r.value(0, 0)));
    }
    tx.commit();
    return ids;
}

}  // namespace pg
