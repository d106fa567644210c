#include "database/pg/ServerTables.h"

#include <libpq-fe.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "database/dbase/Codepage.h"
#include "database/pg/ServerOrder.h"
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
using detail::guarded;
using detail::idOf;
using detail::kMaxKeptRows;
using detail::OrderedTable;
using detail::q;
using detail::ServerTagOrder;
using detail::Statement;

namespace {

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
// of its own, committed by Connection::commit (a COMMIT whose answer is lost
// is asked after).
//
// A loss met by the undoing of a refused write: outside a change the write
// was its own transaction, over with the loss, and the next statement
// reconnects; inside, the change is lost and its owner's rollback says so.
class WriteStep {
  public:
    WriteStep(Connection& c, bool inChange) : c_(c), inChange_(inChange) {
        // Outside a change no transaction of the store is open: one lost
        // earlier is over.
        if (!inChange_ && !c_.ok()) c_.rollback();
        c_.exec(inChange_ ? "SAVEPOINT corvanel_write" : "BEGIN");
    }
    ~WriteStep() {
        if (done_) return;
        if (!inChange_) {
            c_.rollback();
            return;
        }
        try {
            c_.exec("ROLLBACK TO SAVEPOINT corvanel_write");
            c_.exec("RELEASE SAVEPOINT corvanel_write");
        } catch (...) {
            // A connection gone: the server rolled back what was unfinished.
        }
    }
    WriteStep(const WriteStep&) = delete;
    WriteStep& operator=(const WriteStep&) = delete;
    void done() {
        if (inChange_) {
            c_.exec("RELEASE SAVEPOINT corvanel_write");
            done_ = true;
            return;
        }
        done_ = true;  // the COMMIT ends the transaction, whatever its answer
        c_.commit();
    }

  private:
    Connection& c_;
    bool inChange_;
    bool done_ = false;
};

class ServerTable : public OpenTable, public OrderedTable {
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

    const corvanel::TableSchema& schema() const override { return t_; }
    const std::string& where() const override { return where_; }
    Connection& connection() const override { return c_; }
    const std::string& sqlTable() const override { return table_; }
    const std::string& sqlColumns() const override { return columns_; }
    const Column& keyColumn() const override { return key_; }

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
                    // Refused either way: a loss while asking why leaves
                    // the refusal its reason (modified, as far as is known).
                    bool there = true;
                    try {
                        there = stillThere(server);
                    } catch (const pg::Error& e) {
                        if (!e.lost()) throw;
                    }
                    if (!there) gone(id);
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
    uint32_t outward(int64_t server) const override {
        const auto it = cursorIds_.find(uint32_t(server));
        return it == cursorIds_.end() ? uint32_t(server) : it->second;
    }
    uint32_t inward(uint32_t id) const override {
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
    void keepRow(const Result& r, int k) const override { keep(r, k); }
    // The value as the field stores it (text without trailing blanks,
    // numbers rounded to the field's decimals); throws dbase::Error with the
    // field codec's French refusal when the field cannot hold it.
    Value normalized(int field, const Value& v) const override {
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
    // identifier is not stored; nullptr when every one is, or when the
    // connection is lost while asking (the refusal keeps its reason).
    const corvanel::TableSchema* goneReference(const std::vector<Value>& values) const {
        try {
            for (size_t k = 0; k < values.size(); ++k) {
                const corvanel::TableSchema* to = corvanel::referencedTable(t_.cursor, names_[k]);
                if (!to || dbase::isNull(values[k])) continue;
                const Result r = c_.exec("SELECT 1 FROM " + q(tableName(*to)) + " WHERE " +
                                             q(keyColumnOf(*to).name) + " = $1",
                                         {parameterOf(values[k])});
                if (r.rows() == 0) return to;
            }
        } catch (const pg::Error& e) {
            if (!e.lost()) throw;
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
    if (depth_ == 0)
        guarded("serveur PostgreSQL", [&] {
            // No transaction of the store is open: one lost earlier is over.
            if (!c_.ok()) c_.rollback();
            c_.exec("BEGIN");
        });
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
            c_.commit();
        });
    } catch (...) {
        rollbackChange();
        throw;
    }
}

void ServerTables::rollbackChange() noexcept {
    depth_ = 0;
    // Nothing when the COMMIT ended it; after a loss, the server rolled the
    // transaction back itself.
    c_.rollback();
}

}  // namespace pg
