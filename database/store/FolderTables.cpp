/*
 * Presents the data folder's dBase table files through the OpenTable interface. FolderTables opens
 * each schema's file under dataDir through its Env and wraps the resulting dbase::Table in a
 * FolderTable, which forwards field reads, row reads and writes to that table and its DbfTable.
 * Ids are record numbers, and a record is live when its first byte is not the deletion flag.
 * Orders are FolderOrder wrappers over the table's tags, made on first request and then reused.
 * Row images are FolderImage values, which pair a dbase::RecordImage with the record number they
 * came from so that unwritten memos can still be read.
 */
#include "database/store/FolderTables.h"

#include <cmath>
#include <map>

#include "database/dbase/Error.h"
#include "database/dbase/Table.h"
#include "database/store/StoredRecord.h"
#include "database/store/ValueIndex.h"

namespace corvanel {

// Positions from a tag pass through FolderOrder unchanged, so a tag's "no position" answer must
// equal TableOrder::npos for positionOf to keep its contract.
static_assert(TableOrder::npos == dbase::Tag::npos);

namespace {

// A tag of the production index, position by position.
class FolderOrder : public TableOrder {
  public:
    // Holds only a reference, so the tag must outlive the order; each order is cached in the
    // FolderTable whose table_ returned the tag.
    explicit FolderOrder(const dbase::Tag& tag) : tag_(tag) {}
    const dbase::Tag& tag() const { return tag_; }

    const std::string& name() const override { return tag_.name(); }
    uint32_t size() const override { return tag_.size(); }
    // The order's ids are the tag's record numbers, matching the ids FolderTable uses everywhere
    // else.
    uint32_t idAt(uint32_t pos) const override { return tag_.recnoAt(pos); }
    uint32_t positionOf(uint32_t id) const override { return tag_.positionOf(id); }
    int singleField() const override { return tag_.singleField(); }
    int leadingField() const override { return tag_.leadingField(); }
    uint32_t lowerBound(const dbase::FieldValue& v) const override { return tag_.lowerBound(v); }
    std::pair<uint32_t, uint32_t> leadingRange(const dbase::FieldValue& v) const override {
        return tag_.leadingRange(v);
    }

  private:
    const dbase::Tag& tag_;
};

// A record image of the table file; `recno` is the stored record it was
// taken from (0 for a new one), whose memos are read until they are written.
struct FolderImage : RowImage {
    FolderImage(dbase::RecordImage image, uint32_t recno) : image(std::move(image)), recno(recno) {}
    dbase::RecordImage image;
    // Zero marks an image from blank(); any other value is the record passed to image().
    uint32_t recno;
};

}  // namespace

class FolderTable : public OpenTable {
  public:
    FolderTable(const TableSchema& t, std::unique_ptr<dbase::Table> table)
        : t_(t), table_(std::move(table)) {}

    int fieldIndex(const std::string& name) const override {
        return table_->dbf().fieldIndex(name);
    }
    const dbase::FieldDesc& field(int index) const override {
        return table_->dbf().fields()[size_t(index)];
    }
    dbase::Codepage codepage() const override { return table_->dbf().codepage(); }

    // Each tag gets one FolderOrder, keyed by the tag's address and kept for the table's lifetime,
    // so repeated calls return the same pointer; orders_ is mutable because this lookup is const.
    const TableOrder* order(const std::string& name) const override {
        const dbase::Tag* tag = table_->tag(name);
        if (!tag) return nullptr;
        auto it = orders_.find(tag);
        if (it == orders_.end())
            it = orders_.emplace(tag, std::make_unique<FolderOrder>(*tag)).first;
        return it->second.get();
    }
    std::vector<uint32_t> liveIds() const override {
        std::vector<uint32_t> ids;
        // Reads raw record bytes and skips those whose first byte is the deletion flag; ids come
        // out in the order scanRecords visits them.
        table_->dbf().scanRecords([&](uint32_t recno, const uint8_t* rec) {
            if (rec[0] != dbase::dbf::kDeleted) ids.push_back(recno);
        });
        return ids;
    }
    bool isLive(uint32_t id) const override {
        // Record numbers start at 1: id 0, or any id above recordCount (for example 11 when there
        // are 10 records), is not live even before the deletion flag is checked.
        return id >= 1 && id <= table_->recordCount() && !table_->isDeleted(id);
    }
    dbase::FieldValue get(uint32_t id, int field) const override { return table_->get(id, field); }
    int wholeNumber(uint32_t id, int field, int64_t& out) const override {
        const dbase::DbfTable& dbf = table_->dbf();
        // Reads the raw bytes of record id directly, skipping the general decoding that get()
        // does.
        return dbf.wholeNumber(dbf.record(id), field, out);
    }
    int storedDate(uint32_t id, int field, dbase::Date& out) const override {
        const dbase::DbfTable& dbf = table_->dbf();
        return dbf.storedDate(dbf.record(id), field, out);
    }
    std::unique_ptr<ValueIndex> valueIndex(int field) const override {
        return std::make_unique<ValueIndex>(*table_, field);
    }
    void forEachRecord(const std::function<void(const StoredRecord&)>& fn) const override {
        const dbase::DbfTable& dbf = table_->dbf();
        dbf.scanRecords([&](uint32_t recno, const uint8_t* rec) {
            if (rec[0] != dbase::dbf::kDeleted) fn(StoredRecord(*table_, dbf, recno, rec));
        });
    }
    // Before: order came from this table's order(), because it is cast to FolderOrder below.
    void forEachWithKeyRest(const TableOrder& order, int field, const dbase::FieldValue& v,
                            const std::function<bool(const StoredRecord&)>& fn) const override {
        const dbase::DbfTable& dbf = table_->dbf();
        // A blank record with only `field` encoded serves as the probe from which the tag builds
        // the rest of its key.
        std::vector<uint8_t> probe = dbf.blankRecord();
        try {
            dbf.encode(probe, field, v);
        } catch (const dbase::Error&) {
            return;  // no record holds what the field cannot hold
        }
        // The key finds the candidates; the value decides (an empty number
        // has the key of 0).
        static_cast<const FolderOrder&>(order).tag().forEachWithRest(
            probe.data(), [&](uint32_t recno) {
                const uint8_t* rec = dbf.record(recno);
                // A candidate whose decoded value differs from v is skipped by answering true, so
                // the walk goes on to the next candidate.
                if (dbf.decodeStored(recno, rec, field) != v) return true;
                return fn(StoredRecord(*table_, dbf, recno, rec));
            });
    }
    void forEachFromLast(const TableOrder& order,
                         const std::function<bool(const StoredRecord&)>& fn) const override {
        const dbase::DbfTable& dbf = table_->dbf();
        // Before: order came from this table's order(), for the same cast as above.
        static_cast<const FolderOrder&>(order).tag().forEachBefore(0, [&](uint32_t recno) {
            return fn(StoredRecord(*table_, dbf, recno, dbf.record(recno)));
        });
    }

    // The catalogue tag orders identifiers ascending, so its last position holds the largest one.
    // For example, a last value of 41.0 read as a double gives llround 41, and the method returns
    // 42; an empty tag or a Null last value gives 1.
    int64_t nextId() override {
        const int field = fieldIndex(t_.identifier);
        const TableOrder* tag = order(t_.tag.name);
        if (t_.identifier.empty() || field < 0 || !tag)
            throw dbase::Error::invalid(table_->path() + " : la table n'a pas d'identifiant");
        if (tag->size() == 0) return 1;
        const dbase::FieldValue last = get(tag->idAt(tag->size() - 1), field);
        if (dbase::isNull(last)) return 1;
        if (const auto* i = std::get_if<int64_t>(&last)) return *i + 1;
        const auto* d = std::get_if<double>(&last);
        // The 9.2e18 bound keeps llround inside the int64_t range, which ends near 9.22e18; text
        // or any other non-number is reported as Corrupt.
        if (!d || std::fabs(*d) >= 9.2e18)
            throw dbase::Error(dbase::Error::Kind::Corrupt,
                               table_->path() + " : l'identifiant " + t_.identifier +
                                   " du dernier enregistrement n'est pas un nombre");
        return std::llround(*d) + 1;
    }
    std::unique_ptr<RowImage> blank() const override {
        return std::make_unique<FolderImage>(table_->blank(), 0);
    }
    std::unique_ptr<RowImage> image(uint32_t id) const override {
        return std::make_unique<FolderImage>(table_->image(id), id);
    }
    // A memo entry in memoTexts means it was written into the image, and an empty written text
    // reads as Null. An unwritten memo is read from the source record, or is Null for a blank
    // image. Every other field is decoded from the image's bytes.
    dbase::FieldValue imageValue(const RowImage& image, int field) const override {
        const auto& folder = static_cast<const FolderImage&>(image);
        if (table_->dbf().fields()[size_t(field)].isMemo()) {
            auto it = folder.image.memoTexts.find(field);
            if (it != folder.image.memoTexts.end()) {
                if (it->second.empty()) return dbase::Null{};
                return it->second;
            }
            if (folder.recno == 0) return dbase::Null{};
            return table_->get(folder.recno, field);
        }
        return table_->dbf().decode(folder.image.bytes.data(), field);
    }
    void setImageValue(RowImage& image, int field, const dbase::FieldValue& v) const override {
        // Encoding is left to dbase::Table::set, which writes into the image's RecordImage only.
        table_->set(static_cast<FolderImage&>(image).image, field, v);
    }
    uint32_t insert(const RowImage& image) override {
        return table_->append(static_cast<const FolderImage&>(image).image);
    }
    void update(uint32_t id, const RowImage& image) override {
        table_->update(id, static_cast<const FolderImage&>(image).image);
    }
    void remove(uint32_t id) override { table_->remove(id); }
    void removeAll() override { table_->zap(); }

  private:
    const TableSchema& t_;
    std::unique_ptr<dbase::Table> table_;
    mutable std::map<const dbase::Tag*, std::unique_ptr<FolderOrder>> orders_;
};

FolderTables::FolderTables(dbase::Env& env, std::string dataDir)
    : env_(env), dataDir_(std::move(dataDir)) {}

std::unique_ptr<OpenTable> FolderTables::openTable(const TableSchema& t, bool writable) {
    // The file opens read-write only when writable is set; otherwise it opens read-only.
    return std::make_unique<FolderTable>(
        t, dbase::Table::open(env_, location(t),
                              writable ? dbase::Access::ReadWrite : dbase::Access::ReadOnly));
}

std::string FolderTables::location(const TableSchema& t) const {
    return dbase::joinPath(dataDir_, t.fileName);
}

}  // namespace corvanel
