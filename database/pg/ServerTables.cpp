#include "database/pg/ServerTables.h"

#include <libpq-fe.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "database/dbase/Codepage.h"
#include "database/pg/ServerSchema.h"
#include "database/pg/ServerStore.h"
#include "database/store/RowConflict.h"
#include "database/store/StoredRecord.h"
#include "database/store/ValueIndex.h"

namespace pg {

using corvanel::OpenTable;
using corvanel::RowConflict;
using corvanel::RowImage;
using corvanel::StoredRecord;
using corvanel::TableOrder;
using corvanel::Value;

namespace {

// Rows a page of an order reads, and the most rows a table keeps read.
constexpr uint32_t kPageRows = 512;
constexpr size_t kMaxKeptRows = 1 << 17;

std::string q(const std::string& name) {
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
uint32_t idOf(std::string_view text) {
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

// The record image of the server: every field's value, decoded.
struct ServerImage : RowImage {
    ServerImage(std::vector<Value> values, uint32_t id, std::string version = {})
        : values(std::move(values)), id(id), version(std::move(version)) {}
    std::vector<Value> values;
    uint32_t id;  // the stored row it was taken from; 0 for a new one
    // The stored row's version when the open table read it (the row the
    // user was shown): the xmin of the row, which names the transaction
    // that stored it and changes with every update; "" for a new row. An update through the image
    // moves it to the row's new version.
    mutable std::string version;
};

// The server's code for a foreign key refused.
constexpr std::string_view kForeignKeyRefused = "23503";

// One write: stored whole or not at all, and on its own. Inside a change it
// is a savepoint of the change's transaction, so that a write the server
// refuses leaves the change as it was (and usable); outside, a transaction
// of its own.
class WriteStep {
  public:
    WriteStep(Connection& c, bool inChange) : c_(c), inChange_(inChange) {
        c_.exec(inChange_ ? "SAVEPOINT corvanel_write" : "BEGIN");
    }
    ~WriteStep() {
        if (done_) return;
        try {
            c_.exec(inChange_ ? "ROLLBACK TO SAVEPOINT corvanel_write" : "ROLLBACK");
            if (inChange_) c_.exec("RELEASE SAVEPOINT corvanel_write");
        } catch (...) {
            // A connection gone: the server rolled back what was unfinished.
        }
    }
    WriteStep(const WriteStep&) = delete;
    WriteStep& operator=(const WriteStep&) = delete;
    void done() {
        c_.exec(inChange_ ? "RELEASE SAVEPOINT corvanel_write" : "COMMIT");
        done_ = true;
    }

  private:
    Connection& c_;
    bool inChange_;
    bool done_ = false;
};

class ServerTable;

// The tag's order of one open table, by position.
class ServerTagOrder : public TableOrder {
  public:
    explicit ServerTagOrder(const ServerTable& table);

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

    const ServerTable& table_;
    std::vector<KeyPart> parts_;  // the key, then the identity column unless in it
    int single_ = -1;
    int leading_ = -1;
    mutable std::unordered_map<uint32_t, std::vector<uint32_t>> pages_;  // page -> server ids
    mutable std::unordered_map<uint32_t, uint32_t> positions_;           // server id -> position
    mutable std::optional<uint32_t> size_;
};

class ServerTable : public OpenTable {
  public:
    ServerTable(Connection& c, ServerTables& store, const corvanel::TableSchema& t, bool writable)
        : c_(c),
          store_(store),
          rows_(c),
          t_(t),
          writable_(writable),
          where_(store.location(t)),
          key_(keyColumnOf(t)) {
        columns_ = q(key_.name);
        for (const corvanel::FieldSchema& f : t.fields) {
            descs_.push_back(
                {f.storage.name, f.storage.type, f.storage.length, f.storage.decimals, 0});
            types_.push_back(columnOf(f));
            names_.push_back(f.storage.name);
            columns_ += ", " + q(types_.back().name);
            if (f.storage.name == t.identifier) identifier_ = int(descs_.size() - 1);
        }
        // Each row read comes with its version (see ServerImage).
        columns_ += ", xmin";
        table_ = q(tableName(t));
    }

    const corvanel::TableSchema& schema() const { return t_; }
    const std::string& where() const { return where_; }
    Connection& connection() const { return c_; }
    const std::string& sqlTable() const { return table_; }
    const std::string& sqlColumns() const { return columns_; }
    const Column& keyColumn() const { return key_; }

    // ---- Fields ----
    int fieldIndex(const std::string& name) const override {
        for (size_t k = 0; k < descs_.size(); ++k)
            if (strcasecmp(descs_[k].name.c_str(), name.c_str()) == 0) return int(k);
        return -1;
    }
    const dbase::FieldDesc& field(int index) const override { return descs_[size_t(index)]; }
    // The server holds Unicode; text stays within the character set of the
    // folder the fleet moves back to (import writes Windows-1252 tables).
    dbase::Codepage codepage() const override { return dbase::Codepage::Cp1252; }

    // ---- Orders and rows ----
    const TableOrder* order(const std::string& tag) const override {
        if (strcasecmp(tag.c_str(), t_.tag.name.c_str()) != 0) return nullptr;
        if (!order_) order_ = std::make_unique<ServerTagOrder>(*this);
        return order_.get();
    }
    std::vector<uint32_t> liveIds() const override {
        return guarded(where_, [&] {
            std::vector<uint32_t> ids;
            rows_.scan(t_, {}, [&](const corvanel::Row& r) { ids.push_back(outward(r.id)); });
            std::sort(ids.begin(), ids.end());
            return ids;
        });
    }
    bool isLive(uint32_t id) const override {
        return guarded(where_, [&] { return row(inward(id)) != nullptr; });
    }
    dbase::FieldValue get(uint32_t id, int field) const override {
        return guarded(where_, [&] {
            const std::vector<Value>* values = row(inward(id));
            if (!values)
                throw dbase::Error::invalid(where_ + " : enregistrement " + std::to_string(id) +
                                            " introuvable");
            return (*values)[size_t(field)];
        });
    }
    int wholeNumber(uint32_t id, int field, int64_t& out) const override {
        const Value v = get(id, field);
        if (dbase::isNull(v)) return 0;
        const auto* d = std::get_if<double>(&v);
        if (!d || *d != std::trunc(*d) || std::fabs(*d) >= 9007199254740992.0) return -1;
        out = int64_t(*d);
        return 1;
    }
    std::unique_ptr<corvanel::ValueIndex> valueIndex(int field) const override {
        return guarded(where_, [&] {
            auto index = std::make_unique<corvanel::ValueIndex>(field);
            rows_.scan(t_, {names_[size_t(field)]}, [&](const corvanel::Row& r) {
                index->add(corvanel::ValueIndex::key(r.values[0]), outward(r.id));
            });
            return index;
        });
    }
    void forEachRecord(const std::function<void(const StoredRecord&)>& fn) const override {
        guarded(where_, [&] {
            rows_.scan(t_, names_,
                       [&](const corvanel::Row& r) { fn(StoredRecord(outward(r.id), r.values)); });
        });
    }
    void forEachWithKeyRest(const TableOrder& order, int field, const dbase::FieldValue& v,
                            const std::function<bool(const StoredRecord&)>& fn) const override {
        if (order.leadingField() < 0)
            throw dbase::Error::invalid(where_ + " : l'index " + order.name() +
                                        " n'a pas de partie en tête");
        Value stored;
        try {
            stored = normalized(field, v);
        } catch (const dbase::Error&) {
            return;  // no row holds what the field cannot hold
        }
        guarded(where_, [&] {
            rows_.forEachWhere(
                t_, t_.tag.name, names_[size_t(field)], stored, names_,
                [&](const corvanel::Row& r) { return fn(StoredRecord(outward(r.id), r.values)); });
        });
    }

    void forEachFromLast(const TableOrder& order,
                         const std::function<bool(const StoredRecord&)>& fn) const override {
        guarded(where_, [&] {
            auto rows = rows_.orderReversed(t_, order.name(), names_);
            corvanel::Row r;
            while (rows->next(r))
                if (!fn(StoredRecord(outward(r.id), r.values))) return;
        });
    }

    // ---- Writes ----
    int64_t nextId() override {
        if (identifier_ < 0)
            throw dbase::Error::invalid(where_ + " : la table n'a pas d'identifiant");
        return guarded(where_, [&] {
            // The sequence hands each value once, outside any transaction:
            // whoever else asks meanwhile gets another.
            const Result r = c_.exec("SELECT nextval($1::regclass)", {q(sequenceName(t_))});
            return int64_t(idOf(r.value(0, 0)));
        });
    }
    std::unique_ptr<RowImage> blank() const override {
        return std::make_unique<ServerImage>(std::vector<Value>(descs_.size(), dbase::Null{}), 0);
    }
    std::unique_ptr<RowImage> image(uint32_t id) const override {
        return guarded(where_, [&] {
            // The row as this table read it (as the user was shown it), with
            // the version it had then: a post over a row another user stored
            // since is refused. A row another user removed is told now,
            // before anything is typed; a row not read yet is read now.
            const uint32_t server = inward(id);
            const KeptRow* kept = nullptr;
            if (const auto it = kept_.find(server); it != kept_.end()) {
                if (!stillThere(server)) gone(id);
                kept = &it->second;
            } else {
                const Result r = c_.exec(
                    "SELECT " + columns_ + " FROM " + table_ + " WHERE " + q(key_.name) + " = $1",
                    {std::to_string(server)});
                if (r.rows() == 0) gone(id);
                kept = &keep(r, 0);
            }
            return std::make_unique<ServerImage>(kept->values, id, kept->version);
        });
    }
    dbase::FieldValue imageValue(const RowImage& image, int field) const override {
        return static_cast<const ServerImage&>(image).values[size_t(field)];
    }
    void setImageValue(RowImage& image, int field, const dbase::FieldValue& v) const override {
        static_cast<ServerImage&>(image).values[size_t(field)] = normalized(field, v);
    }
    // A foreign key refused: RowConflict ReferenceGone.
    uint32_t insert(const RowImage& image) override {
        requireWritable();
        const auto& values = static_cast<const ServerImage&>(image).values;
        return guarded(where_, [&] {
            Statement s;
            std::string cols, marks;
            for (size_t k = 0; k < values.size(); ++k) {
                if (int(k) == identifier_ && dbase::isNull(values[k])) continue;  // the sequence's
                cols += (cols.empty() ? "" : ", ") + q(types_[k].name);
                marks += (marks.empty() ? "" : ", ") + s.mark(parameterOf(values[k]));
            }
            s.sql = "INSERT INTO " + table_ +
                    (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")") +
                    " RETURNING " + q(key_.name);
            const uint32_t id = referring(&values, [&] {
                WriteStep step(c_, store_.inChange());
                const Result r = c_.exec(s.sql, s.params);
                const uint32_t made = idOf(r.value(0, 0));
                if (identifier_ >= 0 && !dbase::isNull(values[size_t(identifier_)]))
                    passSequence(made);
                step.done();
                return made;
            });
            written(+1);
            return outward(id);
        });
    }
    // Stores the image over the row only while the row is at the image's
    // version; otherwise throws RowConflict (Modified, or Deleted when the
    // row is gone), nothing stored. An image without a version (a new
    // row's) is stored over whatever the row holds. A foreign key refused:
    // RowConflict ReferenceGone.
    void update(uint32_t id, const RowImage& image) override {
        requireWritable();
        const auto& img = static_cast<const ServerImage&>(image);
        const auto& values = img.values;
        guarded(where_, [&] {
            const uint32_t server = inward(id);
            Statement s;
            std::string sets;
            for (size_t k = 0; k < values.size(); ++k)
                sets += (sets.empty() ? "" : ", ") + q(types_[k].name) + " = " +
                        s.mark(parameterOf(values[k]));
            if (sets.empty()) sets = q(key_.name) + " = " + q(key_.name);
            s.sql = "UPDATE " + table_ + " SET " + sets + " WHERE " + q(key_.name) + " = " +
                    s.mark(std::to_string(server));
            if (!img.version.empty()) s.sql += " AND xmin = " + s.mark(img.version) + "::xid";
            s.sql += " RETURNING " + q(key_.name) + ", xmin";
            const uint32_t now = referring(&values, [&] {
                WriteStep step(c_, store_.inChange());
                const Result r = c_.exec(s.sql, s.params);
                if (r.rows() != 1) {
                    if (!stillThere(server)) gone(id);
                    throw RowConflict(RowConflict::Reason::Modified,
                                      where_ + " : enregistrement " + std::to_string(id) +
                                          " modifié par un autre utilisateur");
                }
                const uint32_t renamedTo = idOf(r.value(0, 0));
                if (renamedTo != server) passSequence(renamedTo);
                step.done();
                if (!img.version.empty()) img.version = r.value(0, 1);
                return renamedTo;
            });
            kept_.erase(server);
            if (now != server) renamed(id, server, now);
            written();
        });
    }
    // Throws RowConflict: Deleted when the row is gone, Referenced when a
    // row refers to it (the server's foreign key), nothing removed.
    void remove(uint32_t id) override {
        requireWritable();
        guarded(where_, [&] {
            const uint32_t server = inward(id);
            referring(nullptr, [&] {
                WriteStep step(c_, store_.inChange());
                const Result r = c_.exec("DELETE FROM " + table_ + " WHERE " + q(key_.name) +
                                             " = $1 RETURNING " + q(key_.name),
                                         {std::to_string(server)});
                if (r.rows() != 1) gone(id);
                step.done();
                return 0;
            });
            kept_.erase(server);
            written(-1);
        });
    }
    void removeAll() override {
        requireWritable();
        guarded(where_, [&] {
            WriteStep step(c_, store_.inChange());
            c_.exec("DELETE FROM " + table_);
            step.done();
        });
        kept_.clear();
        if (order_) order_->forgetAll();
    }

    // ---- For the order ----
    // Ids as the cursor knows them (outward) and as the server holds them
    // (inward): the same but for rows whose identifier this table changed.
    uint32_t outward(int64_t server) const {
        const auto it = cursorIds_.find(uint32_t(server));
        return it == cursorIds_.end() ? uint32_t(server) : it->second;
    }
    uint32_t inward(uint32_t id) const {
        const auto it = serverIds_.find(id);
        return it == serverIds_.end() ? id : it->second;
    }
    // The row's values from what was read, else read; nullptr when the
    // table has no such row.
    const std::vector<Value>* row(uint32_t server) const {
        if (const auto it = kept_.find(server); it != kept_.end()) return &it->second.values;
        const Result r =
            c_.exec("SELECT " + columns_ + " FROM " + table_ + " WHERE " + q(key_.name) + " = $1",
                    {std::to_string(server)});
        if (r.rows() == 0) return nullptr;
        return &keep(r, 0).values;
    }
    // A row as it was read: its values and its version.
    struct KeptRow {
        std::vector<Value> values;
        std::string version;
    };
    // Keeps row k of a result read with sqlColumns().
    const KeptRow& keep(const Result& r, int k) const {
        if (kept_.size() >= kMaxKeptRows) kept_.clear();
        KeptRow row;
        row.values.reserve(types_.size());
        for (size_t f = 0; f < types_.size(); ++f)
            row.values.push_back(r.isNull(k, int(f + 1))
                                     ? Value(dbase::Null{})
                                     : valueFromText(types_[f], r.value(k, int(f + 1))));
        row.version = std::string(r.value(k, int(types_.size()) + 1));
        return kept_[idOf(r.value(k, 0))] = std::move(row);
    }
    // The value as the field stores it (text without trailing blanks,
    // numbers rounded to the field's decimals); throws dbase::Error with the
    // field codec's French refusal when the field cannot hold it.
    Value normalized(int field, const Value& v) const {
        dbase::FieldDesc d = descs_[size_t(field)];
        if (d.isMemo()) {
            const auto* text = std::get_if<std::string>(&v);
            if (dbase::isNull(v) || (text && text->empty())) return dbase::Null{};
            if (!text)
                throw dbase::Error::invalid("Le champ " + d.name + " n'accepte que du texte");
            if (!dbase::encodeText(*text, codepage()))
                throw dbase::Error::invalid("Le champ " + d.name +
                                            " contient un caractère impossible à enregistrer");
            return *text;
        }
        std::vector<uint8_t> record(size_t(d.length) + 1, ' ');
        d.offset = 1;
        dbase::encodeField(d, record.data(), v, codepage());
        return dbase::decodeField(d, record.data(), codepage());
    }

  private:
    void requireWritable() const {
        if (!writable_)
            throw dbase::Error::invalid("Table " + where_ + " ouverte en lecture seule");
    }
    // The row `id` is no longer stored: another user removed it.
    [[noreturn]] void gone(uint32_t id) const {
        throw RowConflict(RowConflict::Reason::Deleted, where_ + " : enregistrement " +
                                                            std::to_string(id) +
                                                            " supprimé par un autre utilisateur");
    }
    bool stillThere(uint32_t server) const {
        return c_.exec("SELECT 1 FROM " + table_ + " WHERE " + q(key_.name) + " = $1",
                       {std::to_string(server)})
                   .rows() > 0;
    }
    // Runs one write (its WriteStep inside fn); a foreign key the server
    // refused becomes a RowConflict once the write is undone: Referenced for
    // a removal (values nullptr), ReferenceGone naming the first table
    // referred to whose row is no longer there for an insert or update.
    template <class F>
    auto referring(const std::vector<Value>* values, F&& fn) -> decltype(fn()) {
        try {
            return fn();
        } catch (const pg::Error& e) {
            if (e.sqlState() != kForeignKeyRefused) throw;
            if (!values)
                throw RowConflict(RowConflict::Reason::Referenced, where_ + " : " + e.what());
            throw RowConflict(RowConflict::Reason::ReferenceGone, where_ + " : " + e.what(),
                              goneReference(*values));
        }
    }
    // The first table referred to by a field of values whose row with that
    // identifier is not stored; nullptr when every one is.
    const corvanel::TableSchema* goneReference(const std::vector<Value>& values) const {
        for (size_t k = 0; k < values.size(); ++k) {
            const corvanel::TableSchema* to = corvanel::referencedTable(t_.cursor, names_[k]);
            if (!to || dbase::isNull(values[k])) continue;
            const Result r = c_.exec("SELECT 1 FROM " + q(tableName(*to)) + " WHERE " +
                                         q(keyColumnOf(*to).name) + " = $1",
                                     {parameterOf(values[k])});
            if (r.rows() == 0) return to;
        }
        return nullptr;
    }
    // An identifier written by the program: the sequence moves past it, so
    // that the next row it numbers does not take it.
    void passSequence(uint32_t id) {
        const std::string seq = q(sequenceName(t_));
        c_.exec("SELECT setval($1::regclass, $2::bigint) FROM " + seq +
                    " WHERE $2::bigint >= last_value",
                {seq, std::to_string(id)});
    }
    // The row the cursor knows as `id` is now `now` on the server.
    void renamed(uint32_t id, uint32_t server, uint32_t now) {
        cursorIds_.erase(server);
        if (now == id) {
            serverIds_.erase(id);
            return;
        }
        serverIds_[id] = now;
        cursorIds_[now] = id;
    }
    // A write through this table: `rows` live rows more (or fewer).
    void written(int rows = 0) {
        if (order_) order_->forget(rows);
    }

    Connection& c_;
    ServerTables& store_;
    mutable ServerStore rows_;  // whole-table reads
    const corvanel::TableSchema& t_;
    bool writable_;
    std::string where_;
    Column key_;
    std::vector<dbase::FieldDesc> descs_;
    std::vector<Column> types_;
    std::vector<std::string> names_;  // the catalogue's field names
    std::string table_;               // quoted
    std::string columns_;             // the identity column, every field (quoted), xmin
    int identifier_ = -1;             // the identifier's field; -1 without one
    mutable std::unordered_map<uint32_t, KeptRow> kept_;  // server id -> the row as read
    std::unordered_map<uint32_t, uint32_t> serverIds_;    // cursor id -> server id
    std::unordered_map<uint32_t, uint32_t> cursorIds_;    // server id -> cursor id
    mutable std::unique_ptr<ServerTagOrder> order_;
};

// ---- ServerOrder -------------------------------------------------------------------

ServerTagOrder::ServerTagOrder(const ServerTable& table)
    : table_(table), parts_(tagKey(table.schema().tag)) {
    const corvanel::TableSchema& t = table.schema();
    const std::string identity = table.keyColumn().name;
    const bool hasIdentity = std::any_of(parts_.begin(), parts_.end(),
                                         [&](const KeyPart& p) { return p.column == identity; });
    auto fieldOf = [&](const KeyPart& p) {
        for (size_t k = 0; k < t.fields.size(); ++k)
            if (columnOf(t.fields[k]).name == p.column) return int(k);
        return -1;
    };
    // One field named alone is the key; a key joining parts is led by its
    // first part's field.
    std::string expression;
    for (char c : t.tag.expression)
        if (c != ' ') expression += char(std::toupper(uint8_t(c)));
    if (parts_.size() == 1 && table.fieldIndex(expression) >= 0) single_ = fieldOf(parts_[0]);
    if (parts_.size() > 1) leading_ = fieldOf(parts_[0]);
    if (!hasIdentity) parts_.push_back({identity, false});
}

const std::string& ServerTagOrder::name() const {
    return table_.schema().tag.name;
}

uint32_t ServerTagOrder::count(const std::string& where, const std::vector<Param>& params) const {
    const Result r = table_.connection().exec(
        "SELECT count(*) FROM " + table_.sqlTable() + " WHERE " + where, params);
    return uint32_t(std::stoul(std::string(r.value(0, 0))));
}

uint32_t ServerTagOrder::size() const {
    if (!size_) size_ = guarded(table_.where(), [&] { return count("TRUE", {}); });
    return *size_;
}

const std::vector<uint32_t>& ServerTagOrder::page(uint32_t page) const {
    if (const auto it = pages_.find(page); it != pages_.end()) return it->second;
    return guarded(table_.where(), [&]() -> const std::vector<uint32_t>& {
        if (positions_.size() >= kMaxKeptRows) pages_.clear(), positions_.clear();
        const Result r = table_.connection().exec(
            "SELECT " + table_.sqlColumns() + " FROM " + table_.sqlTable() + " ORDER BY " +
                orderSql(table_.schema(), name()) + " LIMIT $1 OFFSET $2",
            {std::to_string(kPageRows), std::to_string(uint64_t(page) * kPageRows)});
        std::vector<uint32_t> ids;
        for (int k = 0; k < r.rows(); ++k) {
            table_.keep(r, k);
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
    if (at >= ids.size())
        throw dbase::Error::invalid(table_.where() + " : position " + std::to_string(pos) +
                                    " hors de l'index " + name());
    return table_.outward(ids[at]);
}

uint32_t ServerTagOrder::idAtOrNone(uint32_t pos) const {
    if (size_ && pos >= *size_) return 0;
    const std::vector<uint32_t>& ids = page(pos / kPageRows);
    const uint32_t at = pos % kPageRows;
    return at < ids.size() ? table_.outward(ids[at]) : 0;
}

uint32_t ServerTagOrder::positionOf(uint32_t id) const {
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
        if (key.rows() == 0) return npos;
        Statement s;
        std::string where;
        for (size_t k = parts_.size(); k-- > 0;) {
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
    if (!v) return p.descending ? c + " IS NOT NULL" : "FALSE";
    const std::string m = s.mark(v);
    if (p.descending) return c + " > " + m;
    return "(" + c + " < " + m + " OR " + c + " IS NULL)";
}

std::string ServerTagOrder::equal(size_t part, const Param& v, Statement& s) const {
    const std::string c = q(parts_[part].column);
    return v ? c + " = " + s.mark(v) : c + " IS NULL";
}

Param ServerTagOrder::firstPart(int field, const char* without, const dbase::FieldValue& v) const {
    if (field < 0) throw dbase::Error::invalid(table_.where() + " : l'index " + name() + without);
    return parameterOf(table_.normalized(field, v));
}

uint32_t ServerTagOrder::lowerBound(const dbase::FieldValue& v) const {
    const Param p = firstPart(single_, " n'est pas fait d'un seul champ", v);
    return guarded(table_.where(), [&] {
        Statement s;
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
        const Result r = table_.connection().exec("SELECT count(*) FILTER (WHERE " + first +
                                                      "), count(*) FILTER (WHERE " + here +
                                                      ") FROM " + table_.sqlTable(),
                                                  s.params);
        const uint32_t from = uint32_t(std::stoul(std::string(r.value(0, 0))));
        return std::pair{from, from + uint32_t(std::stoul(std::string(r.value(0, 1))))};
    });
}

}  // namespace

// ---- ServerTables ------------------------------------------------------------------

ServerTables::~ServerTables() {
    if (depth_ > 0) rollbackChange();
}

std::unique_ptr<OpenTable> ServerTables::openTable(const corvanel::TableSchema& t, bool writable) {
    auto table = std::make_unique<ServerTable>(c_, *this, t, writable);
    // The table must be there, with the catalogue's columns.
    guarded(location(t), [&] {
        c_.exec("SELECT " + table->sqlColumns() + " FROM " + table->sqlTable() + " LIMIT 0");
    });
    return table;
}

std::string ServerTables::location(const corvanel::TableSchema& t) const {
    return "table " + tableName(t) + " du serveur PostgreSQL";
}

void ServerTables::beginChange() {
    if (depth_ == 0) guarded("serveur PostgreSQL", [&] { c_.exec("BEGIN"); });
    ++depth_;
}

void ServerTables::commitChange() {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    try {
        guarded("serveur PostgreSQL", [&] {
            // A transaction the server has abandoned would answer COMMIT by
            // rolling back without an error: that is a failure to store.
            if (PQtransactionStatus(c_.handle()) == PQTRANS_INERROR)
                throw pg::Error("le serveur a abandonné la modification ; rien n'est enregistré",
                                "25P02");
            c_.exec("COMMIT");
        });
    } catch (...) {
        rollbackChange();
        throw;
    }
}

void ServerTables::rollbackChange() noexcept {
    depth_ = 0;
    try {
        c_.exec("ROLLBACK");
    } catch (...) {
        // A connection gone: the server rolled the transaction back itself.
    }
}

}  // namespace pg
