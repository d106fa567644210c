/*
 * Serves one tag's order of a server table by position, reading it a page of kPageRows rows at a
 * time with the ORDER BY that orderSql builds. It keeps each page's server ids and each read row's
 * position. The size is counted once, or learnt from a short last page. positionOf counts the rows
 * whose key comes before a row's key, and that count is the row's position because the identity
 * column ends every key. lowerBound and leadingRange count the same way on the key's first part.
 * Every server call runs inside guarded, and forget or forgetAll has to drop kept pages after a
 * write.
 */
#include "database/pg/ServerOrder.h"

#include <algorithm>
#include <cctype>

namespace pg::detail {

// single_ and leading_ are found before the identity column is appended, so they refer only to the
// tag's own parts.
ServerTagOrder::ServerTagOrder(const OrderedTable& table)
    : table_(table), parts_(tagKey(table.schema().tag)) {
    const corvanel::TableSchema& t = table.schema();
    const std::string identity = table.keyColumn().name;
    const bool hasIdentity = std::any_of(parts_.begin(), parts_.end(),
                                         [&](const KeyPart& p) { return p.column == identity; });
    // The index of the field whose column is the part's column, or -1 when no field has it.
    auto fieldOf = [&](const KeyPart& p) {
        for (size_t k = 0; k < t.fields.size(); ++k)
            if (columnOf(t.fields[k]).name == p.column) return int(k);
        return -1;
    };
    // One field named alone is the key; a key joining parts is led by its
    // first part's field.
    std::string expression;
    // Spaces are dropped so the expression can be compared with a field's name.
    for (char c : t.tag.expression)
        if (c != ' ') expression += char(std::toupper(uint8_t(c)));
    // A single field exists only when the whole expression is a field's name. "NAME" gives one;
    // "DTOS(DAY)" has one part but no field of that name, so single_ stays -1.
    if (parts_.size() == 1 && table.fieldIndex(expression) >= 0) single_ = fieldOf(parts_[0]);
    if (parts_.size() > 1) leading_ = fieldOf(parts_[0]);
    // The identity column goes last and ascending, as orderSql also appends it. This makes the
    // order total, so counts of rows before a key are exact positions.
    if (!hasIdentity) parts_.push_back({identity, false});
}

const std::string& ServerTagOrder::name() const {
    return table_.schema().tag.name;
}

uint32_t ServerTagOrder::count(const std::string& where, const std::vector<Param>& params) const {
    const Result r = table_.connection().exec(
        "SELECT count(*) FROM " + table_.sqlTable() + " WHERE " + where, params);
    // A reply that is not a number throws std::invalid_argument, which guarded turns into a
    // damaged-row error.
    return uint32_t(std::stoul(std::string(r.value(0, 0))));
}

uint32_t ServerTagOrder::size() const {
    // The size may already be known from page or moved by forget; the count runs only when it is
    // not.
    if (!size_) size_ = guarded(table_.where(), [&] { return count("TRUE", {}); });
    return *size_;
}

const std::vector<uint32_t>& ServerTagOrder::page(uint32_t page) const {
    if (const auto it = pages_.find(page); it != pages_.end()) return it->second;
    return guarded(table_.where(), [&]() -> const std::vector<uint32_t>& {
        // Once kMaxKeptRows positions are kept, both maps are dropped together, so a position is
        // kept only while its page is.
        if (positions_.size() >= kMaxKeptRows) pages_.clear(), positions_.clear();
        // The offset is computed in 64 bits: page 3 reads LIMIT 512 OFFSET 1536.
        const Result r = table_.connection().exec(
            "SELECT " + table_.sqlColumns() + " FROM " + table_.sqlTable() + " ORDER BY " +
                orderSql(table_.schema(), name()) + " LIMIT $1 OFFSET $2",
            {std::to_string(kPageRows), std::to_string(uint64_t(page) * kPageRows)});
        std::vector<uint32_t> ids;
        for (int k = 0; k < r.rows(); ++k) {
            table_.keepRow(r, k);
            // Column 0 of sqlColumns is the identity column.
            ids.push_back(idOf(r.value(k, 0)));
            positions_[ids.back()] = page * kPageRows + uint32_t(k);
        }
        // The last page of the order (the first one too when it is empty)
        // ends where the order does.
        if (!size_ && ids.size() < kPageRows && (!ids.empty() || page == 0))
            size_ = page * kPageRows + uint32_t(ids.size());
        return pages_.emplace(page, std::move(ids)).first->second;
    });
}

uint32_t ServerTagOrder::idAt(uint32_t pos) const {
    const std::vector<uint32_t>& ids = page(pos / kPageRows);
    const uint32_t at = pos % kPageRows;
    // A position past the end is an error here; idAtOrNone answers 0 instead.
    if (at >= ids.size())
        throw dbase::Error::invalid(table_.where() + " : position " + std::to_string(pos) +
                                    " hors de l'index " + name());
    return table_.outward(ids[at]);
}

uint32_t ServerTagOrder::idAtOrNone(uint32_t pos) const {
    // With the size known, a position past it needs no read.
    if (size_ && pos >= *size_) return 0;
    const std::vector<uint32_t>& ids = page(pos / kPageRows);
    const uint32_t at = pos % kPageRows;
    return at < ids.size() ? table_.outward(ids[at]) : 0;
}

uint32_t ServerTagOrder::positionOf(uint32_t id) const {
    // Positions are kept by server id, so the cursor's id is turned inward first.
    const uint32_t server = table_.inward(id);
    if (const auto it = positions_.find(server); it != positions_.end()) return it->second;
    return guarded(table_.where(), [&]() -> uint32_t {
        // The row's key, then the rows whose key comes before it.
        std::string cols;
        for (const KeyPart& p : parts_) cols += (cols.empty() ? "" : ", ") + q(p.column);
        const Result key =
            table_.connection().exec("SELECT " + cols + " FROM " + table_.sqlTable() + " WHERE " +
                                         q(table_.keyColumn().name) + " = $1",
                                     {std::to_string(server)});
        // When no row has that id the answer is npos, and nothing is kept.
        if (key.rows() == 0) return npos;
        Statement s;
        std::string where;
        // The condition is built from the last part to the first, each step wrapping the rest. For
        // parts (name, id) it gives "name before $2 OR (name = $3 AND (id before $1))", with marks
        // numbered in the order they are made.
        for (size_t k = parts_.size(); k-- > 0;) {
            // An empty column reads as an empty parameter, which before and equal treat as SQL
            // NULL.
            const Param v = key.optional(0, int(k));
            where = where.empty()
                        ? before(k, v, s)
                        : before(k, v, s) + " OR (" + equal(k, v, s) + " AND (" + where + "))";
        }
        const uint32_t pos = count(where, s.params);
        positions_[server] = pos;
        return pos;
    });
}

std::string ServerTagOrder::before(size_t part, const Param& v, Statement& s) const {
    const KeyPart& p = parts_[part];
    const std::string c = q(p.column);
    // As keyPartSql orders them, empty values come first ascending and last descending. So nothing
    // precedes an empty value ascending, and every non-empty value does descending.
    if (!v) return p.descending ? c + " IS NOT NULL" : "FALSE";
    const std::string m = s.mark(v);
    // Descending, a greater value comes before, and an empty one comes after.
    if (p.descending) return c + " > " + m;
    return "(" + c + " < " + m + " OR " + c + " IS NULL)";
}

std::string ServerTagOrder::equal(size_t part, const Param& v, Statement& s) const {
    const std::string c = q(parts_[part].column);
    // "= NULL" is never true, hence IS NULL for an empty value.
    return v ? c + " = " + s.mark(v) : c + " IS NULL";
}

Param ServerTagOrder::firstPart(int field, const char* without, const dbase::FieldValue& v) const {
    // field is -1 when the order has no such field; the message then ends with `without`.
    if (field < 0) throw dbase::Error::invalid(table_.where() + " : l'index " + name() + without);
    return parameterOf(table_.normalized(field, v));
}

uint32_t ServerTagOrder::lowerBound(const dbase::FieldValue& v) const {
    const Param p = firstPart(single_, " n'est pas fait d'un seul champ", v);
    return guarded(table_.where(), [&] {
        Statement s;
        // The count of rows before v on the only part is where v's first row would stand: 40 rows
        // before gives 40.
        const std::string where = before(0, p, s);
        return count(where, s.params);
    });
}

std::pair<uint32_t, uint32_t> ServerTagOrder::leadingRange(const dbase::FieldValue& v) const {
    const Param p = firstPart(leading_, " n'a pas de partie en tête", v);
    return guarded(table_.where(), [&] {
        Statement s;
        const std::string first = before(0, p, s);
        const std::string here = equal(0, p, s);
        // One statement counts both, with v marked twice ($1 for before, $2 for equal). 10 rows
        // before and 3 equal give the range [10, 13).
        const Result r = table_.connection().exec("SELECT count(*) FILTER (WHERE " + first +
                                                      "), count(*) FILTER (WHERE " + here +
                                                      ") FROM " + table_.sqlTable(),
                                                  s.params);
        const uint32_t from = uint32_t(std::stoul(std::string(r.value(0, 0))));
        return std::pair{from, from + uint32_t(std::stoul(std::string(r.value(0, 1))))};
    });
}

}  // namespace pg::detail
