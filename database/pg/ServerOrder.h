// The tag order of an open table of the server (ServerTables.h, "Orders"),
// read a page of rows at a time, and what the open tables and their order
// share: the ids of the identity column, the statements built with their
// parameters, the server's failures as the cursors' errors.
//
// For the server's open tables only (ServerTables.cpp): nothing else
// includes it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/dbase/Error.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerSchema.h"
#include "database/pg/ServerTables.h"
#include "database/store/TableStore.h"

namespace pg::detail {

// Rows a page of an order reads, and the most rows a table keeps read.
constexpr uint32_t kPageRows = 512;
constexpr size_t kMaxKeptRows = 1 << 17;

inline std::string q(const std::string& name) {
    return Connection::quoteIdentifier(name);
}

// Runs fn, the server's failures turned into the cursors' errors: a refusal
// or a lost connection as ServerTables::Error, a value the server sent
// that is not one of its column as a damaged row of `where`.
template <class F>
auto guarded(const std::string& where, F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const pg::Error& e) {
        throw ServerTables::Error(where, e);
    } catch (const std::invalid_argument& e) {
        throw dbase::Error(dbase::Error::Kind::Corrupt, where + " : " + e.what());
    }
}

// An id of the identity column's text: 1 .. 2^32 - 1 (what the cursors
// number rows with).
inline uint32_t idOf(std::string_view text) {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > int64_t(UINT32_MAX))
        throw std::invalid_argument("identifiant « " + std::string(text) + " » hors des limites");
    return uint32_t(v);
}

// A statement's text and its parameters, numbered as they are added.
struct Statement {
    std::string sql;
    std::vector<Param> params;
    std::string mark(Param p) {
        params.push_back(std::move(p));
        return "$" + std::to_string(params.size());
    }
};

// What an order reads of the open table it orders: the table on the server
// and its columns, its place in messages, the ids the cursor knows, the
// rows read (kept by the table, for its reads by id) and the field codec.
class OrderedTable {
  public:
    virtual const corvanel::TableSchema& schema() const = 0;
    // The table as messages name it.
    virtual const std::string& where() const = 0;
    virtual Connection& connection() const = 0;
    // The table's name and the columns a row is read with (the identity
    // column, every field, xmin), quoted.
    virtual const std::string& sqlTable() const = 0;
    virtual const std::string& sqlColumns() const = 0;
    virtual const Column& keyColumn() const = 0;
    // The field named `name` (any case); -1 when there is none.
    virtual int fieldIndex(const std::string& name) const = 0;
    // Keeps row k of a result read with sqlColumns().
    virtual void keepRow(const Result& r, int k) const = 0;
    // Ids as the cursor knows them (outward) and as the server holds them
    // (inward).
    virtual uint32_t outward(int64_t server) const = 0;
    virtual uint32_t inward(uint32_t id) const = 0;
    // The value as the field stores it; throws dbase::Error with the field
    // codec's refusal when the field cannot hold it.
    virtual corvanel::Value normalized(int field, const corvanel::Value& v) const = 0;

  protected:
    ~OrderedTable() = default;
};

// The tag's order of one open table, by position.
class ServerTagOrder : public corvanel::TableOrder {
  public:
    explicit ServerTagOrder(const OrderedTable& table);

    const std::string& name() const override;
    uint32_t size() const override;
    uint32_t idAt(uint32_t pos) const override;
    uint32_t idAtOrNone(uint32_t pos) const override;
    uint32_t positionOf(uint32_t id) const override;
    int singleField() const override { return single_; }
    int leadingField() const override { return leading_; }
    uint32_t lowerBound(const dbase::FieldValue& v) const override;
    std::pair<uint32_t, uint32_t> leadingRange(const dbase::FieldValue& v) const override;

    // Drops what was read: the table was written. The size, when it was
    // counted, moves by `rows` (a row stored or removed through this table)
    // rather than being counted again: counting a long table (the readings)
    // takes longer than storing a row.
    void forget(int rows) const {
        pages_.clear();
        positions_.clear();
        if (size_) *size_ = uint32_t(int64_t(*size_) + rows);
    }
    void forgetAll() const {
        forget(0);
        size_.reset();
    }

  private:
    // "The key part comes before / equals v" for a row of the table, the
    // empty value being the smallest (see keyPartSql).
    std::string before(size_t part, const Param& v, Statement& s) const;
    std::string equal(size_t part, const Param& v, Statement& s) const;
    uint32_t count(const std::string& where, const std::vector<Param>& params) const;
    // The server ids of the rows of page `page` (positions page * kPageRows
    // on), read when not kept; fewer than kPageRows at the end of the order.
    const std::vector<uint32_t>& page(uint32_t page) const;
    // v as a parameter of the key's first part, which `field` (the single
    // or the leading field) reads; throws "<table> : l'index <tag>" +
    // `without` when the order has no such field, and the field codec's
    // refusal when the field cannot hold v.
    Param firstPart(int field, const char* without, const dbase::FieldValue& v) const;

    const OrderedTable& table_;
    std::vector<KeyPart> parts_;  // the key, then the identity column unless in it
    int single_ = -1;
    int leading_ = -1;
    mutable std::unordered_map<uint32_t, std::vector<uint32_t>> pages_;  // page -> server ids
    mutable std::unordered_map<uint32_t, uint32_t> positions_;           // server id -> position
    mutable std::optional<uint32_t> size_;
};

}  // namespace pg::detail
