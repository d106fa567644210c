// The implementation of Table and Tag, shared by the files that make it up:
//   Table.cpp       opening a table, the consistency of its index, values;
//   TableTag.cpp    a tag: its order of records and its searches;
//   TableWrite.cpp  appending, changing and removing records, with the
//                   index kept current in step;
//   IndexBuild.cpp  building a production index from nothing, in bulk.
// Nothing outside those files includes this header: the interface is Table.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/MemoFile.h"
#include "database/dbase/Table.h"
#include "database/dbase/TagOrder.h"

namespace dbase::detail {

// The name without its extension ("BUS" for "BUS.DBF").
inline std::string stemOf(const std::string& name) {
    // Uses the last dot, so "T.KM.DBF" gives "T.KM"; a name without a dot comes back whole.
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

class TableImpl;

// One tag of the production index, named by its number in the MDX file (mdxIndex_). expr_ is null
// when this layer cannot evaluate the key expression: the tag can then still be read, but any step
// that needs a record's key throws. The order of live records is built on first use by order(),
// and writes update it only when it is already loaded.
class TagImpl final : public Tag {
  public:
    TagImpl(TableImpl& table, int mdxIndex, const MdxTag& info, std::unique_ptr<KeyExpr> expr)
        : table_(table),
          mdxIndex_(mdxIndex),
          name_(info.name),
          expression_(info.expression),
          keyType_(info.keyType),
          keyLength_(info.keyLength),
          descending_(info.descending),
          unique_(info.unique),
          expr_(std::move(expr)),
          everyRecord_(!info.unique && !info.hasFilter) {}

    const std::string& name() const override { return name_; }
    const std::string& expression() const override { return expression_; }
    char keyType() const override { return keyType_; }
    bool descending() const override { return descending_; }
    bool unique() const override { return unique_; }
    // A tag without an evaluable expression reports -1 here and from leadingField, so the searches
    // that need a field refuse it.
    int singleField() const override { return expr_ ? expr_->singleField() : -1; }

    uint32_t size() const override { return order().size(); }
    uint32_t recnoAt(uint32_t pos) const override {
        TagOrder& o = order();
        if (pos >= o.size())
            throw Error::invalid("Index " + name_ + " : position " + std::to_string(pos) +
                                 " hors de l'ordre (" + std::to_string(o.size()) + " lignes)");
        return o.recnoAt(pos);
    }
    uint32_t positionOf(uint32_t recno) const override {
        uint32_t p = order().positionOf(recno);
        // Turns OrderIndex's own sentinel into Tag::npos, so callers compare with the interface's
        // value only.
        return p == OrderIndex::npos ? npos : p;
    }
    uint32_t lowerBound(const FieldValue& v) const override;
    int leadingField() const override { return expr_ ? expr_->leadingField() : -1; }
    std::pair<uint32_t, uint32_t> leadingRange(const FieldValue& v) const override;
    void forEachBefore(uint32_t recno,
                       const std::function<bool(uint32_t recno)>& fn) const override;
    void forEachWithRest(const uint8_t* probe,
                         const std::function<bool(uint32_t recno)>& fn) const override;

    int mdxIndex() const { return mdxIndex_; }
    KeyOrder keyOrder() const { return KeyOrder{keyType_, keyLength_, descending_}; }
    uint16_t keyLength() const { return keyLength_; }
    // keyOf may be called only when this is true, because it calls through expr_ unchecked.
    bool evaluable() const { return expr_ != nullptr; }
    // The key of a record's bytes under this tag.
    void keyOf(const uint8_t* rec, uint8_t* out) const { expr_->evaluate(rec, out, blankDate()); }
    // Null until order() has run, and again after drop(); the writes use this to update only
    // orders already read.
    TagOrder* loaded() const { return order_.get(); }
    TagOrder& order() const;
    // const because order_ is mutable; a failed write drops every order so the next read builds it
    // again from the file.
    void drop() const { order_.reset(); }

  private:
    double blankDate() const;

    TableImpl& table_;
    int mdxIndex_;
    std::string name_;
    std::string expression_;
    char keyType_;
    uint16_t keyLength_;
    bool descending_;
    bool unique_;
    std::unique_ptr<KeyExpr> expr_;
    bool everyRecord_;  // one entry per record: not unique, no FOR condition
    mutable std::unique_ptr<TagOrder> order_;
    // blankKnown_ and blank_ cache blankDate(), which reads the file's first and last keys only
    // once.
    mutable bool blankKnown_ = false;
    mutable double blank_ = kBlankDateHigh;
};

// Also serves as the OrderSource that each TagOrder reads for record counts and deletion flags.
class TableImpl final : public Table, public OrderSource {
  public:
    static std::unique_ptr<Table> open(Env& env, const std::string& path, Access access);

    DbfTable& dbf() override { return *dbf_; }
    const DbfTable& dbf() const override { return *dbf_; }

    std::vector<std::string> tagNames() const override {
        std::vector<std::string> v;
        // Follows tags_, which holds the tags in the index file's order.
        for (const auto& t : tags_) v.push_back(t->name());
        return v;
    }
    const Tag* tag(std::string_view name) const override {
        if (!mdx_) return nullptr;
        int i = mdx_->findTag(name);
        // findTag's number indexes tags_ directly, so tags_ must hold one TagImpl per tag of the
        // file, in file order.
        return i < 0 ? nullptr : tags_[static_cast<size_t>(i)].get();
    }

    FieldValue get(uint32_t recno, int field) const override;
    RecordImage image(uint32_t recno) const override {
        const uint8_t* r = dbf_->record(recno);
        // Copies exactly recordLength() bytes, deletion flag included; memoTexts stays empty so
        // writing the image back leaves the memos alone.
        return RecordImage{std::vector<uint8_t>(r, r + dbf_->recordLength()), {}};
    }
    RecordImage blank() const override { return RecordImage{dbf_->blankRecord(), {}}; }
    void set(RecordImage& image, int field, const FieldValue& v) const override;

    uint32_t append(const RecordImage& image) override;
    void update(uint32_t recno, const RecordImage& image) override;
    void remove(uint32_t recno) override;
    void zap() override;
    std::string readOnlyReason() const override { return readOnly_; }

    MdxFile& mdx() const { return *mdx_; }
    // Whether the index is known to match the table (stamped by this layer,
    // or checked in full at opening).
    bool indexTrusted() const { return indexTrusted_; }

    // OrderSource.
    uint32_t records() const override { return dbf_->recordCount(); }
    // May be MdxFile::kUnknown, the value endWrite is then given with the record count.
    uint32_t deletedRecords() const override { return deletedCount_; }
    bool recordDeleted(uint32_t recno) const override { return dbf_->isDeleted(recno); }
    // Deletion flags by record number (index 0 unused), read on first use.
    const std::vector<uint8_t>& deletedFlags() const override;

  private:
    TableImpl() = default;
    void checkConsistency(Access access);
    void learnDeleted(Access access);
    void countDeleted(bool deleted) {
        // An unknown count stays unknown rather than being raised from the sentinel.
        if (deleted && deletedCount_ != MdxFile::kUnknown) ++deletedCount_;
    }
    void uncountDeleted() {
        // Never goes below zero, so a count that was already 0 does not wrap round to a huge
        // value.
        if (deletedCount_ != MdxFile::kUnknown && deletedCount_ > 0) --deletedCount_;
    }
    void requireWritable() const;
    void checkImage(const RecordImage& image) const;
    std::vector<uint8_t> materialize(const RecordImage& image);
    void treeInsert(const TagImpl& t, const uint8_t* key, uint32_t recno, bool live);
    void treeErase(const TagImpl& t, const uint8_t* key, uint32_t recno);
    uint32_t lowestOtherWithKey(const TagImpl& t, const uint8_t* key, uint32_t except) const;
    void failed();

    Env* env_ = nullptr;
    std::unique_ptr<DbfTable> dbf_;
    std::unique_ptr<MemoFile> memo_;
    std::unique_ptr<MdxFile> mdx_;
    std::string stem_;
    std::vector<std::unique_ptr<TagImpl>> tags_;
    std::string readOnly_;
    // Set by failed() after a write throws; requireWritable then refuses every later write until
    // the table is reopened.
    bool broken_ = false;
    bool indexTrusted_ = false;
    uint32_t deletedCount_ = MdxFile::kUnknown;
    mutable bool deletedKnown_ = false;
    // Filled on first use of deletedFlags(); the writes keep it current only while deletedKnown_
    // is true.
    mutable std::vector<uint8_t> deleted_;
};

}  // namespace dbase::detail
