/*
 * Serves the catalogue's tables from their dBase files: table() opens each file once and keeps it
 * by the schema's address, tagOf finds a named index, fileFields turns catalogue field names into
 * file field indexes, and read builds a Row from a record. Orders walk a tag forward position by
 * position or backward by growing batches. forEachWhere, seek, row and scan read through the same
 * open files. apply makes a list of writes inside one dbase::ChangeScope and, on any failure,
 * drops every open table so that later calls open the files again.
 */
#include "database/store/FolderStore.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "database/dbase/Error.h"

namespace corvanel {

namespace {

// The rows of a tag's order, position after position.
class FolderOrder : public RowOrder {
  public:
    FolderOrder(const dbase::Tag& tag, std::function<Row(uint32_t)> read)
        : tag_(tag), read_(std::move(read)) {}
    // Gives one row per tag position; pos_ counts the positions already given, and the tag's size
    // is asked again on each call.
    bool next(Row& row) override {
        if (pos_ >= tag_.size()) return false;
        row = read_(tag_.recnoAt(pos_++));
        return true;
    }

  private:
    const dbase::Tag& tag_;
    std::function<Row(uint32_t)> read_;
    uint32_t pos_ = 0;
};

// The same from the last row back, read from the index file's tree by
// batches that grow by half (the tag's order, read from its top, is not
// loaded): each batch goes on before the last record given.
class FolderOrderReversed : public RowOrder {
  public:
    FolderOrderReversed(const dbase::Tag& tag, std::function<Row(uint32_t)> read)
        : tag_(tag), read_(std::move(read)) {}
    bool next(Row& row) override {
        // The batch is used up. The first batch asks for 512 records and each later one asks for
        // half again as many, up to 65536: 512, 768, 1152 and so on.
        if (at_ == batch_.size()) {
            if (ended_) return false;
            const size_t want =
                batch_.empty() ? 512 : std::min<size_t>(batch_.size() * 3 / 2, 1 << 16);
            // The walk goes on before the last record given; 0 stands only for the first call,
            // when nothing has been given yet.
            const uint32_t after = batch_.empty() ? 0 : batch_.back();
            batch_.clear();
            at_ = 0;
            tag_.forEachBefore(after, [&](uint32_t recno) {
                batch_.push_back(recno);
                // Returning false stops the tag's walk once the batch holds the number of records
                // asked for.
                return batch_.size() < want;
            });
            // A batch shorter than asked means the tag had no more records, so the next call ends
            // without walking the tag again.
            ended_ = batch_.size() < want;
            if (batch_.empty()) return false;
        }
        row = read_(batch_[at_++]);
        return true;
    }

  private:
    const dbase::Tag& tag_;
    std::function<Row(uint32_t)> read_;
    std::vector<uint32_t> batch_;
    size_t at_ = 0;
    bool ended_ = false;
};

}  // namespace

FolderStore::FolderStore(dbase::Env& env, std::string dataDir, dbase::Access access)
    : env_(env), dataDir_(std::move(dataDir)), access_(access) {}

FolderStore::~FolderStore() = default;

dbase::Table& FolderStore::table(const TableSchema& t) {
    // The key is the schema object's address, so each TableSchema opens its file once, however
    // many calls ask for it.
    auto it = tables_.find(&t);
    if (it != tables_.end()) return *it->second;
    std::string name = env_.findNoCase(dataDir_, t.fileName);
    if (name.empty()) name = t.fileName;  // the open names the missing file
    auto table = dbase::Table::open(env_, dbase::joinPath(dataDir_, name), access_);
    return *tables_.emplace(&t, std::move(table)).first->second;
}

const dbase::Tag& FolderStore::tagOf(const TableSchema& t, const std::string& tag) {
    const dbase::Tag* found = table(t).tag(tag);
    // A tag the file does not have fails here, before any order or search starts.
    if (!found) throw dbase::Error::invalid(t.cursor + ": Index '" + tag + "' non trouvé");
    return *found;
}

std::vector<int> FolderStore::fileFields(const TableSchema& t,
                                         const std::vector<std::string>& fields) {
    const dbase::DbfTable& dbf = table(t).dbf();
    std::vector<int> out;
    for (const std::string& f : fields) {
        fieldPosition(t, f);  // a catalogue field
        out.push_back(dbf.fieldIndex(f));
    }
    return out;
}

Row FolderStore::read(dbase::Table& table, uint32_t recno, const std::vector<int>& fields) const {
    Row row{recno, {}};
    row.values.reserve(fields.size());
    // A negative file index gives a null value in that place, so the row still holds one value for
    // each field asked for.
    for (int f : fields) row.values.push_back(f < 0 ? Value(dbase::Null{}) : table.get(recno, f));
    return row;
}

std::unique_ptr<RowOrder> FolderStore::order(const TableSchema& t, const std::string& tag,
                                             const std::vector<std::string>& fields) {
    return tagOrder(t, tag, fields, false);
}

std::unique_ptr<RowOrder> FolderStore::orderReversed(const TableSchema& t, const std::string& tag,
                                                     const std::vector<std::string>& fields) {
    return tagOrder(t, tag, fields, true);
}

std::unique_ptr<RowOrder> FolderStore::tagOrder(const TableSchema& t, const std::string& tag,
                                                const std::vector<std::string>& fields,
                                                bool reversed) {
    dbase::Table& table = this->table(t);
    const dbase::Tag& order = tagOf(t, tag);
    std::vector<int> f = fileFields(t, fields);
    // The lambda copies f because the order outlives this call; it reaches the table through the
    // reference taken above.
    auto read = [this, &table, f](uint32_t recno) { return this->read(table, recno, f); };
    if (reversed) return std::make_unique<FolderOrderReversed>(order, std::move(read));
    return std::make_unique<FolderOrder>(order, std::move(read));
}

void FolderStore::forEachWhere(const TableSchema& t, const std::string& tag,
                               const std::string& field, const Value& value,
                               const std::vector<std::string>& fields,
                               const std::function<bool(const Row&)>& fn) {
    dbase::Table& table = this->table(t);
    const dbase::Tag& order = tagOf(t, tag);
    const std::vector<int> f = fileFields(t, fields);
    // The index is negative when the file lacks the field; holds then matches only a null value.
    const int where = fileFields(t, {field})[0];
    auto holds = [&](uint32_t recno) {
        return where >= 0 ? table.get(recno, where) == value : dbase::isNull(value);
    };
    // The tag leads on a different field, so a probe record holding the value is followed through
    // the rest of the key. Otherwise every tag position is tested in turn.
    if (order.leadingField() >= 0 && order.leadingField() != where && where >= 0) {
        // The key's rest after its leading part: a probe record holding the
        // value, followed from leading part to leading part.
        dbase::RecordImage probe = table.blank();
        table.set(probe, where, value);
        order.forEachWithRest(probe.bytes.data(), [&](uint32_t recno) {
            if (!holds(recno)) return true;
            return fn(read(table, recno, f));
        });
        return;
    }
    for (uint32_t pos = 0; pos < order.size(); ++pos) {
        const uint32_t recno = order.recnoAt(pos);
        // A false from fn stops the walk early.
        if (holds(recno) && !fn(read(table, recno, f))) return;
    }
}

std::optional<Row> FolderStore::seek(const TableSchema& t, const std::string& tag,
                                     const Value& value, const std::vector<std::string>& fields) {
    dbase::Table& table = this->table(t);
    const dbase::Tag& order = tagOf(t, tag);
    const std::vector<int> f = fileFields(t, fields);
    int keyField = order.singleField();
    uint32_t first = 0, last = 0;
    // With a single-field key, lowerBound gives the first position at or after the value. Only
    // that position is checked, and clamping to the size leaves no position when the value sorts
    // past the end.
    if (keyField >= 0) {
        first = order.lowerBound(value);
        last = std::min(order.size(), first + 1);
    } else if ((keyField = order.leadingField()) >= 0) {
        std::tie(first, last) = order.leadingRange(value);
    } else {
        throw dbase::Error::invalid(t.cursor + ": Index '" + tag +
                                    "' sans partie de tête pour une recherche");
    }
    for (uint32_t pos = first; pos < last; ++pos) {
        const uint32_t recno = order.recnoAt(pos);
        // Comparing the stored value makes a lowerBound that lands on a greater key give nullopt.
        if (table.get(recno, keyField) == value) return read(table, recno, f);
    }
    return std::nullopt;
}

std::optional<Row> FolderStore::row(const TableSchema& t, RowId id,
                                    const std::vector<std::string>& fields) {
    dbase::Table& table = this->table(t);
    // Record numbers run from 1 to recordCount. With 10 records, ids 0 and 11 give nullopt, and so
    // does a record marked deleted.
    if (id < 1 || id > RowId(table.recordCount()) || table.isDeleted(uint32_t(id)))
        return std::nullopt;
    return read(table, uint32_t(id), fileFields(t, fields));
}

void FolderStore::scan(const TableSchema& t, const std::vector<std::string>& fields,
                       const std::function<void(const Row&)>& fn) {
    dbase::Table& table = this->table(t);
    const std::vector<int> f = fileFields(t, fields);
    const dbase::DbfTable& dbf = table.dbf();
    // One Row is reused for every record, so fn may use its argument only during the call.
    Row row;
    dbf.scanRecords([&](uint32_t recno, const uint8_t* rec) {
        // A '*' in the first byte marks a deleted record, which is skipped.
        if (rec[0] == '*') return;
        row.id = recno;
        row.values.clear();
        for (int k : f) {
            if (k < 0)
                row.values.emplace_back(dbase::Null{});
            else if (dbf.fields()[size_t(k)].isMemo())
                row.values.push_back(table.get(recno, k));  // the memo's text
            else
                row.values.push_back(dbf.decodeStored(recno, rec, k));
        }
        fn(row);
    });
}

std::vector<RowId> FolderStore::apply(const std::vector<RowWrite>& writes) {
    // The writes become one change that commit() below stores together; an exception leaves before
    // commit() is reached.
    dbase::ChangeScope change(env_);
    std::vector<RowId> ids;
    try {
        for (const RowWrite& w : writes) {
            dbase::Table& table = this->table(*w.table);
            // Updates and deletes need a live record number; an insert makes its own.
            if (w.kind != RowWrite::Kind::Insert &&
                (w.id < 1 || w.id > RowId(table.recordCount()) || table.isDeleted(uint32_t(w.id))))
                throw dbase::Error::invalid(w.table->cursor + ": enregistrement " +
                                            std::to_string(w.id) + " introuvable");
            if (w.kind == RowWrite::Kind::Delete) {
                table.remove(uint32_t(w.id));
                // ids gets one entry per write, in order: the removed id, the updated id, or the
                // new record number that append returns.
                ids.push_back(w.id);
                continue;
            }
            dbase::RecordImage image =
                w.kind == RowWrite::Kind::Insert ? table.blank() : table.image(uint32_t(w.id));
            bool idGiven = false;
            for (const auto& [name, v] : w.values) {
                const int k = fileFields(*w.table, {name})[0];
                // Values for fields the file lacks are dropped.
                if (k < 0) continue;
                table.set(image, k, v);
                idGiven = idGiven || name == w.table->identifier;
            }
            // Only an insert into a table with an identifier, whose values leave that identifier
            // out, gets one made here.
            if (w.kind == RowWrite::Kind::Insert && !w.table->identifier.empty() && !idGiven) {
                // One more than the largest identifier, as the program gives.
                const int idField = table.dbf().fieldIndex(w.table->identifier);
                double largest = 0;
                const dbase::Tag* pk = table.tag(w.table->tag.name);
                // An ascending primary tag keyed on the identifier alone holds the largest value
                // at its last position; for identifiers 3, 7 and 12 the new row gets 13. Any other
                // tag means scanning every live record. Non-numeric values are ignored, and an
                // empty table gives 1.
                if (pk && pk->singleField() == idField && !pk->descending()) {
                    if (pk->size() > 0) {
                        const Value v = table.get(pk->recnoAt(pk->size() - 1), idField);
                        if (const double* d = std::get_if<double>(&v)) largest = *d;
                    }
                } else
                    table.dbf().scanRecords([&](uint32_t recno, const uint8_t* rec) {
                        if (rec[0] == '*') return;
                        const Value v = table.dbf().decodeStored(recno, rec, idField);
                        if (const double* d = std::get_if<double>(&v))
                            largest = std::max(largest, *d);
                    });
                // The floor keeps the new id whole: a largest of 12.5 gives 13.
                table.set(image, idField, std::floor(largest) + 1);
            }
            if (w.kind == RowWrite::Kind::Insert)
                ids.push_back(table.append(image));
            else {
                table.update(uint32_t(w.id), image);
                ids.push_back(w.id);
            }
        }
        // Only after this line are all the writes kept; ids is returned only when it succeeds.
        change.commit();
    } catch (...) {
        // The files went back to what they were: open them again.
        tables_.clear();
        throw;
    }
    return ids;
}

}  // namespace corvanel
