// Table and Tag over DbfTable, MemoFile and MdxFile.
//
// Each write is one stored change of the Env (ChangeScope): over a
// JournalEnv the table, memo and index files change together or not at all.
// Over a plain Env a write goes through these steps, in this order:
//   1. the new record's bytes are made (memo texts stored in fresh memo
//      blocks first: a crash then only orphans blocks) and every tag's key
//      computed; nothing has been written to the table or its index yet;
//   2. the index file is marked "write under way" (MdxFile::beginWrite);
//   3. the table file and the tags' B-trees are changed;
//   4. the index file is marked consistent with the new record count
//      (MdxFile::endWrite).
// A process killed between 2 and 4 leaves the mark, and the next open then
// checks the index against the table in full before using it. Marking a
// record deleted changes no key, but the stamp also counts the deleted
// records, so it is framed the same way.
//
// The order of live records of each tag (TagOrder) is read from the index
// file as far as it is asked for, then kept current by every write.
#include "database/dbase/Table.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxCheck.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/MemoFile.h"
#include "database/dbase/TagOrder.h"

namespace dbase {

namespace {

// Drops the last extension only: "A.B.DBF" gives "A.B", and a name without a dot stays whole.
std::string stemOf(const std::string& name) {
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

class TableImpl;

class TagImpl final : public Tag {
  public:
    // everyRecord_ holds only for tags that neither keep one record per key nor filter, the tags
    // in which each record has an entry.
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
    // -1 when the expression could not be parsed or was dropped at opening.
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
        // OrderIndex::npos is mapped onto Tag's own npos.
        return p == OrderIndex::npos ? npos : p;
    }
    uint32_t lowerBound(const FieldValue& v) const override;
    int leadingField() const override { return expr_ ? expr_->leadingField() : -1; }
    std::pair<uint32_t, uint32_t> leadingRange(const FieldValue& v) const override;
    void forEachWithRest(const uint8_t* probe,
                         const std::function<bool(uint32_t recno)>& fn) const override;

    int mdxIndex() const { return mdxIndex_; }
    KeyOrder keyOrder() const { return KeyOrder{keyType_, keyLength_, descending_}; }
    uint16_t keyLength() const { return keyLength_; }
    bool evaluable() const { return expr_ != nullptr; }
    // The key of a record's bytes under this tag.
    void keyOf(const uint8_t* rec, uint8_t* out) const { expr_->evaluate(rec, out, blankDate()); }
    TagOrder* loaded() const { return order_.get(); }
    TagOrder& order() const;
    // The next order() call reads the order from the index file again.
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
    mutable bool blankKnown_ = false;
    mutable double blank_ = kBlankDateHigh;
};

class TableImpl final : public Table, public OrderSource {
  public:
    static std::unique_ptr<Table> open(Env& env, const std::string& path, Access access);

    DbfTable& dbf() override { return *dbf_; }
    const DbfTable& dbf() const override { return *dbf_; }

    std::vector<std::string> tagNames() const override {
        std::vector<std::string> v;
        for (const auto& t : tags_) v.push_back(t->name());
        return v;
    }
    const Tag* tag(std::string_view name) const override {
        if (!mdx_) return nullptr;
        int i = mdx_->findTag(name);
        return i < 0 ? nullptr : tags_[static_cast<size_t>(i)].get();
    }

    FieldValue get(uint32_t recno, int field) const override;
    RecordImage image(uint32_t recno) const override {
        const uint8_t* r = dbf_->record(recno);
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
    uint32_t deletedRecords() const override { return deletedCount_; }
    bool recordDeleted(uint32_t recno) const override { return dbf_->isDeleted(recno); }
    // Deletion flags by record number (index 0 unused), read on first use.
    const std::vector<uint8_t>& deletedFlags() const override;

  private:
    TableImpl() = default;
    void checkConsistency(Access access);
    void learnDeleted(Access access);
    void countDeleted(bool deleted) {
        if (deleted && deletedCount_ != MdxFile::kUnknown) ++deletedCount_;
    }
    void uncountDeleted() {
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
    bool broken_ = false;
    bool indexTrusted_ = false;
    uint32_t deletedCount_ = MdxFile::kUnknown;
    mutable bool deletedKnown_ = false;
    mutable std::vector<uint8_t> deleted_;
};

// ---- Tag --------------------------------------------------------------------

TagOrder& TagImpl::order() const {
    // The order is built on first use and then kept current by the table's writes.
    if (order_) return *order_;
    OrderIndex::KeySource keys;
    if (expr_)
        keys = [this](uint32_t recno, uint8_t* out) { keyOf(table_.dbf().record(recno), out); };
    else
        keys = [this](uint32_t, uint8_t*) {
            throw Error(Error::Kind::Unsupported,
                        "Index " + name_ + " : clés non calculables (" + expression_ + ")");
        };
    // The last flag is true only for tags with an entry for each record over an index known to
    // match the table.
    order_ = std::make_unique<TagOrder>(table_.mdx(), mdxIndex_, name_, keyOrder(), std::move(keys),
                                        table_, everyRecord_ && table_.indexTrusted());
    return *order_;
}

double TagImpl::blankDate() const {
    // Only date tags need a blank value; it is computed once and cached.
    if (keyType_ != 'D' || blankKnown_) return blank_;
    // Blank dates are stored the way the tag already stores them, if any.
    uint8_t k[8];
    MdxFile& m = table_.mdx();
    double ends[2] = {1, 1};
    if (m.firstKey(mdxIndex_, k)) ends[0] = decodeDateKey(k);
    if (m.lastKey(mdxIndex_, k)) ends[1] = decodeDateKey(k);
    blank_ = kBlankDateHigh;
    // Either end of the tag holding the low or huge blank encoding selects it; otherwise
    // kBlankDateHigh, the value buildProductionIndex uses.
    for (double e : ends) {
        if (e == kBlankDateLow) blank_ = kBlankDateLow;
        if (e == kBlankDateHuge) blank_ = kBlankDateHuge;
    }
    blankKnown_ = true;
    return blank_;
}

uint32_t TagImpl::lowerBound(const FieldValue& v) const {
    int f = singleField();
    if (f < 0)
        throw Error::invalid("L'index " + name_ + " ne porte pas sur un seul champ (" +
                             expression_ + ")");
    // A key of the tag's length, all spaces to start with.
    std::vector<uint8_t> key(keyLength_, ' ');
    const FieldDesc& fd = table_.dbf().fields()[static_cast<size_t>(f)];
    auto wrong = [&]() -> uint32_t {
        throw Error::invalid("Valeur d'un type incompatible avec l'index " + name_);
    };
    switch (keyType_) {
        case 'C': {
            // A null value searches for the all-space key.
            if (isNull(v)) break;
            const auto* s = std::get_if<std::string>(&v);
            if (!s) return wrong();
            auto enc = encodeText(*s, table_.dbf().codepage());
            // Text that cannot be encoded in the table's code page is compared by its bytes as
            // given.
            std::string bytes = enc ? *enc : *s;
            // Longer text is cut at the key length; shorter text stays space-padded.
            std::memcpy(key.data(), bytes.data(), std::min<size_t>(bytes.size(), keyLength_));
            break;
        }
        case 'N': {
            double d = 0;
            if (const auto* x = std::get_if<double>(&v))
                d = *x;
            else if (const auto* i = std::get_if<int64_t>(&v))
                d = static_cast<double>(*i);
            else if (!isNull(v))
                return wrong();
            encodeNumericKey(d, key.data());
            break;
        }
        default: {
            // Every other key type is taken as a date; a null value encodes the blank date this
            // tag stores, so blank records are found.
            if (isNull(v)) {
                encodeDateKey(blankDate(), key.data());
                break;
            }
            const auto* d = std::get_if<Date>(&v);
            if (!d || !d->valid()) return wrong();
            encodeDateKey(static_cast<double>(d->julianDay()), key.data());
            break;
        }
    }
    (void)fd;
    return order().lowerBound(key.data());
}

std::pair<uint32_t, uint32_t> TagImpl::leadingRange(const FieldValue& v) const {
    const int f = leadingField();
    if (f < 0)
        throw Error::invalid("L'index " + name_ + " ne commence pas par un seul champ (" +
                             expression_ + ")");
    // A blank record with only the leading field set; its key's first width bytes are the leading
    // field's part.
    std::vector<uint8_t> rec = table_.dbf().blankRecord();
    table_.dbf().encode(rec, f, v);
    const uint16_t width = expr_->leadingWidth();
    std::vector<uint8_t> low(keyLength_), high(keyLength_), k(keyLength_);
    keyOf(rec.data(), low.data());
    high = low;
    // Padding that part with 00 and with FF gives the lowest and highest keys sharing it; a
    // descending tag swaps the two ends.
    std::fill(low.begin() + width, low.end(), uint8_t(0x00));
    std::fill(high.begin() + width, high.end(), uint8_t(0xFF));
    if (descending_) std::swap(low, high);
    TagOrder& o = order();
    const uint32_t first = o.lowerBound(low.data());
    // A stored key equal to the high end is not before it, so lowerBound stops at it; the loop
    // below steps over every entry whose leading part still matches.
    uint32_t last = o.lowerBound(high.data());
    // Keys equal to the high end itself belong to the range too.
    const uint32_t n = o.size();
    for (; last < n; ++last) {
        keyOf(table_.dbf().record(o.recnoAt(last)), k.data());
        if (std::memcmp(k.data(), high.data(), width) != 0) break;
    }
    return {first, last};
}

void TagImpl::forEachWithRest(const uint8_t* probe,
                              const std::function<bool(uint32_t recno)>& fn) const {
    if (leadingField() < 0)
        throw Error::invalid("L'index " + name_ + " ne commence pas par un seul champ (" +
                             expression_ + ")");
    const size_t width = expr_->leadingWidth();
    MdxFile& mdx = table_.mdx();
    // want: a leading part, then the probe's rest. past: the same leading
    // part, then a rest that comes after every other in the tag's order.
    std::vector<uint8_t> want(keyLength_), past(keyLength_);
    // want starts as the tag's first key, which gives its first leading part.
    if (!mdx.firstKey(mdxIndex_, want.data())) return;  // an empty tag
    std::vector<uint8_t> rest(keyLength_);
    keyOf(probe, rest.data());
    // The rest after the leading width comes from the probe record's key.
    std::copy(rest.begin() + std::ptrdiff_t(width), rest.end(),
              want.begin() + std::ptrdiff_t(width));
    // past's rest sorts after every other rest: FF bytes ascending, 00 bytes descending.
    std::fill(past.begin() + std::ptrdiff_t(width), past.end(), descending_ ? 0x00 : 0xFF);
    for (;;) {
        // The entries of this leading part with the probe's rest, then what
        // follows them: another leading part, or the same with another rest.
        enum { End, NextPart, SkipPart, Stopped } then = End;
        // Entries equal to want go to fn, deleted records skipped; the first other key ends the
        // scan and chooses the next step.
        mdx.scanAfter(mdxIndex_, want.data(), 0, [&](const uint8_t* key, uint32_t recno) {
            if (std::memcmp(key, want.data(), keyLength_) == 0) {
                // fn returning false ends the whole walk.
                if (table_.recordDeleted(recno) || fn(recno)) return true;
                then = Stopped;
                return false;
            }
            if (std::memcmp(key, want.data(), width) == 0) {
                then = SkipPart;
            } else {
                // A new leading part keeps the probe's rest, so the next scan looks for the same
                // rest under it.
                std::copy_n(key, width, want.begin());
                then = NextPart;
            }
            return false;
        });
        // End means the scan ran past the tag's last entry.
        if (then == End || then == Stopped) return;
        if (then == SkipPart) {
            // Scanning after past with the highest record number skips every entry of this leading
            // part; the first key found gives the next one. Each leading part thus costs one or
            // two scans.
            std::copy_n(want.begin(), width, past.begin());
            then = End;
            mdx.scanAfter(mdxIndex_, past.data(), UINT32_MAX, [&](const uint8_t* key, uint32_t) {
                std::copy_n(key, width, want.begin());
                then = NextPart;
                return false;
            });
            if (then == End) return;
        }
    }
}

// ---- Table: opening -----------------------------------------------------------

std::unique_ptr<Table> TableImpl::open(Env& env, const std::string& path, Access access) {
    std::unique_ptr<TableImpl> t(new TableImpl);
    t->env_ = &env;
    t->dbf_ = DbfTable::open(env, path, access);
    const std::string dir = dirName(path);
    // The memo and index files are looked up by this base name beside the table.
    t->stem_ = stemOf(baseName(path));
    bool memoFields = false;
    for (const auto& f : t->dbf_->fields()) memoFields = memoFields || f.isMemo();
    // A memo file is looked for when the header announces one or any field is a memo; only memo
    // fields make its absence an error.
    if (t->dbf_->hasMemoFile() || memoFields) {
        std::string name = env.findNoCase(dir, t->stem_ + ".DBT");
        if (name.empty()) {
            if (memoFields)
                throw Error::io(joinPath(dir, t->stem_ + ".DBT"), "fichier mémo introuvable");
        } else {
            t->memo_ = MemoFile::open(
                env, joinPath(dir, name), access,
                t->dbf_->dBase3Memo() ? MemoFile::Style::DBase3 : MemoFile::Style::DBase4);
        }
    }
    // Without the index flag the table has no tags, and deletedCount_ stays unknown.
    if (!t->dbf_->productionIndexFlag()) return t;

    std::string name = env.findNoCase(dir, t->stem_ + ".MDX");
    if (name.empty())
        throw Error::io(joinPath(dir, t->stem_ + ".MDX"),
                        std::string("index de production introuvable") + kReindexHint);
    try {
        t->mdx_ = MdxFile::open(env, joinPath(dir, name), access);
    } catch (const Error& e) {
        // Errors other than Corrupt pass unchanged; Corrupt ones get the reindex hint.
        if (e.kind() != Error::Kind::Corrupt) throw;
        throw Error(e.kind(), e.what() + std::string(kReindexHint));
    }
    const auto& infos = t->mdx_->tags();
    for (size_t i = 0; i < infos.size(); ++i) {
        const MdxTag& info = infos[i];
        std::string why;
        auto expr = KeyExpr::parse(info.expression, t->dbf_->fields(), t->dbf_->codepage(), &why);
        if (expr && (expr->keyType() != info.keyType || expr->keyLength() != info.keyLength))
            throw Error::corrupt(t->mdx_->path(), "index " + info.name +
                                                      " : le type ou la longueur des clés ne " +
                                                      "correspondent pas à l'expression " +
                                                      info.expression + kReindexHint);
        // Only the first reason is kept; a tag whose expression cannot be parsed is still added,
        // readable from the index file but never written.
        if (!expr && t->readOnly_.empty())
            t->readOnly_ = "Fichier " + t->mdx_->path() + " : index " + info.name + ", " + why +
                           " ; la table ne peut être que lue";
        if (info.hasFilter && t->readOnly_.empty()) {
            t->readOnly_ = "Fichier " + t->mdx_->path() + " : index " + info.name +
                           ", condition FOR non prise en charge (" + info.filter +
                           ") ; la table ne peut être que lue";
            // A filtered tag's expression is dropped, so its keys are never computed.
            expr.reset();
        }
        // The tag's position i is the number findTag returns, as tag() relies on.
        t->tags_.push_back(
            std::make_unique<TagImpl>(*t, static_cast<int>(i), info, std::move(expr)));
    }
    t->checkConsistency(access);
    t->learnDeleted(access);
    return t;
}

// The index must match the table. A file stamped consistent with the
// table's record count is taken as it is; a file stamped with a write under
// way, or with another record count, is checked in full and refused when it
// does not match; a file without stamp (written by another program) gets
// the structural check of its tree edges.
void TableImpl::checkConsistency(Access access) {
    MdxFile& m = *mdx_;
    const uint32_t count = dbf_->recordCount();
    // A Clean stamp for the current record count is trusted without reading the trees.
    if (m.stamp() == MdxFile::Stamp::Clean && m.stampRecords() == count) {
        indexTrusted_ = true;
        return;
    }
    // Reading each tag's first and last key walks its tree edges; a damaged tree surfaces as
    // Corrupt with the hint, and the index stays untrusted.
    if (m.stamp() == MdxFile::Stamp::None) {
        try {
            std::vector<uint8_t> k(512);
            for (size_t i = 0; i < m.tags().size(); ++i) {
                m.firstKey(static_cast<int>(i), k.data());
                m.lastKey(static_cast<int>(i), k.data());
            }
        } catch (const Error& e) {
            if (e.kind() != Error::Kind::Corrupt) throw;
            throw Error(e.kind(), e.what() + std::string(kReindexHint));
        }
        return;
    }
    IndexCheck c = checkProductionIndex(*dbf_, m, 1);
    if (!c.problems.empty()) {
        std::string why = m.stamp() == MdxFile::Stamp::Writing ? "une écriture n'a pas été terminée"
                                                               : "la table a changé sans son index";
        throw Error::corrupt(m.path(), "l'index ne correspond pas à sa table (" + why + " : " +
                                           c.problems.front() + ")" + kReindexHint);
    }
    indexTrusted_ = true;
    // A read-write opening counts the deleted records and restamps the file Clean, so the next
    // opening skips the full check.
    if (access == Access::ReadWrite) {
        deletedCount_ = 0;
        for (uint8_t d : deletedFlags()) deletedCount_ += d;
        ChangeScope change(*env_);
        m.endWrite(count, deletedCount_);
        change.commit();
    }
}

// The number of deleted records, known without a pass over the table file
// when the index's stamp says it and the table file has not been written
// since (not on a later day than the index). Otherwise it is counted once
// here when the table is opened for writing (and stamped for the next
// openings), or left unknown.
void TableImpl::learnDeleted(Access access) {
    // checkConsistency may already have counted them.
    if (deletedCount_ != MdxFile::kUnknown) return;
    const uint32_t count = dbf_->recordCount();
    if (count == 0) {
        deletedCount_ = 0;
        return;
    }
    if (!mdx_ || !indexTrusted_) return;
    MdxFile& m = *mdx_;
    // The stamped count is used only when it does not exceed the record count and the table was
    // not updated later than the index.
    if (m.stampDeleted() != MdxFile::kUnknown && m.stampDeleted() <= count &&
        !(dbf_->lastUpdate() > m.updated())) {
        deletedCount_ = m.stampDeleted();
        return;
    }
    // Read-only openings, and tables made read-only by an unsupported tag, leave the count
    // unknown.
    if (access != Access::ReadWrite || !readOnly_.empty()) return;
    uint32_t deleted = 0;
    for (uint8_t d : deletedFlags()) deleted += d;
    ChangeScope change(*env_);
    m.endWrite(count, deleted);
    change.commit();
    deletedCount_ = deleted;
}

const std::vector<uint8_t>& TableImpl::deletedFlags() const {
    if (deletedKnown_) return deleted_;
    // One flag for each record number, index 0 unused.
    deleted_.assign(size_t(dbf_->recordCount()) + 1, 0);
    dbf_->scanRecords(
        [&](uint32_t recno, const uint8_t* rec) { deleted_[recno] = rec[0] == dbf::kDeleted; });
    deletedKnown_ = true;
    return deleted_;
}

// ---- Table: values ------------------------------------------------------------

FieldValue TableImpl::get(uint32_t recno, int field) const {
    const auto& fields = dbf_->fields();
    if (field < 0 || static_cast<size_t>(field) >= fields.size())
        throw Error::invalid("Table " + path() + " : champ " + std::to_string(field) +
                             " inexistant");
    FieldValue v = dbf_->get(recno, field);
    if (!fields[static_cast<size_t>(field)].isMemo()) return v;
    const auto* b = std::get_if<MemoBlock>(&v);
    // A memo field without a block number reads as Null.
    if (!b) return Null{};
    if (!memo_) throw Error::corrupt(path(), "champ mémo sans fichier mémo");
    return decodeText(memo_->read(b->block), dbf_->codepage());
}

void TableImpl::set(RecordImage& image, int field, const FieldValue& v) const {
    const auto& fields = dbf_->fields();
    if (field < 0 || static_cast<size_t>(field) >= fields.size())
        throw Error::invalid("Table " + path() + " : champ " + std::to_string(field) +
                             " inexistant");
    const FieldDesc& f = fields[static_cast<size_t>(field)];
    if (!f.isMemo()) {
        dbf_->encode(image.bytes, field, v);
        return;
    }
    // A null memo is kept as empty text, which materialize stores as a blank field.
    if (isNull(v)) {
        image.memoTexts[field] = std::string();
        return;
    }
    const auto* s = std::get_if<std::string>(&v);
    if (!s) throw Error::invalid("Champ " + f.name + " : type de valeur incompatible");
    // The encoding is tried here so that a refused character fails at set; the text is kept
    // unencoded and encoded again by materialize.
    if (!encodeText(*s, dbf_->codepage()))
        throw Error::invalid("Champ " + f.name +
                             " : caractère impossible à enregistrer dans le jeu " +
                             codepageName(dbf_->codepage()));
    image.memoTexts[field] = *s;
}

// ---- Table: writes --------------------------------------------------------------

void TableImpl::requireWritable() const {
    if (!dbf_->writable()) throw Error::invalid("Table " + path() + " ouverte en lecture seule");
    if (!readOnly_.empty()) throw Error(Error::Kind::Unsupported, readOnly_);
    // Set by failed; the in-memory state may no longer match the files.
    if (broken_)
        throw Error::invalid("Table " + path() +
                             " : une écriture précédente a échoué ; fermez puis rouvrez la table");
}

void TableImpl::checkImage(const RecordImage& image) const {
    if (image.bytes.size() != dbf_->recordLength())
        throw Error::invalid("Table " + path() + " : enregistrement de longueur invalide");
    if (image.bytes[0] != dbf::kLive && image.bytes[0] != dbf::kDeleted)
        throw Error::invalid("Table " + path() + " : marque de suppression invalide");
}

// The bytes to store: the image with its pending memo texts written to
// fresh memo blocks.
std::vector<uint8_t> TableImpl::materialize(const RecordImage& image) {
    checkImage(image);
    std::vector<uint8_t> rec = image.bytes;
    const auto& fields = dbf_->fields();
    for (const auto& [field, text] : image.memoTexts) {
        if (field < 0 || static_cast<size_t>(field) >= fields.size() ||
            !fields[static_cast<size_t>(field)].isMemo())
            throw Error::invalid("Table " + path() +
                                 " : texte de mémo pour un champ qui n'est pas un mémo");
        // Empty text blanks the field and writes no memo block.
        if (text.empty()) {
            dbf_->encode(rec, field, Null{});
            continue;
        }
        if (!memo_) throw Error::invalid("Table " + path() + " : pas de fichier mémo");
        auto enc = encodeText(text, dbf_->codepage());
        if (!enc)
            throw Error::invalid("Champ " + fields[static_cast<size_t>(field)].name +
                                 " : caractère impossible à enregistrer dans le jeu " +
                                 codepageName(dbf_->codepage()));
        // Each text goes to fresh memo blocks before the record is written; the block the field
        // held before is left in place.
        uint32_t block = memo_->write(*enc);
        dbf_->encode(rec, field, MemoBlock{block});
    }
    return rec;
}

// After a failed write the orders and deletion counts may disagree with the files, so they are
// dropped and requireWritable refuses further writes.
void TableImpl::failed() {
    broken_ = true;
    for (const auto& t : tags_) t->drop();
    deletedKnown_ = false;
    deletedCount_ = MdxFile::kUnknown;
}

void TableImpl::treeInsert(const TagImpl& t, const uint8_t* key, uint32_t recno, bool live) {
    TagOrder* o = t.loaded();
    // A unique tag holds the lowest record with each key. Example: a key held by record 7;
    // inserting record 3 replaces (key, 7) with (key, 3), while inserting record 9 stores nothing.
    if (t.unique()) {
        uint32_t first = mdx_->findFirst(t.mdxIndex(), key);
        if (first != 0 && first < recno) return;  // the key stays on its first record
        if (first != 0) {
            mdx_->erase(t.mdxIndex(), key, first);
            if (o) o->erase(key, first);
        }
    }
    mdx_->insert(t.mdxIndex(), key, recno);
    // The index file takes deleted records too; the in-memory order only live ones.
    if (o && live) o->insert(key, recno);
}

void TableImpl::treeErase(const TagImpl& t, const uint8_t* key, uint32_t recno) {
    TagOrder* o = t.loaded();
    if (t.unique()) {
        // Another record holds the key in a unique tag, so this one has no entry to remove.
        if (mdx_->findFirst(t.mdxIndex(), key) != recno) return;  // not indexed under it
        mdx_->erase(t.mdxIndex(), key, recno);
        if (o) o->erase(key, recno);
        // Another record with the same key takes over the entry, found by a full pass over the
        // table.
        uint32_t next = lowestOtherWithKey(t, key, recno);
        if (next != 0) {
            mdx_->insert(t.mdxIndex(), key, next);
            if (o && !dbf_->isDeleted(next)) o->insert(key, next);
        }
        return;
    }
    // A tag with an entry for each record must hold this one under its key.
    if (!mdx_->erase(t.mdxIndex(), key, recno))
        throw Error::corrupt(mdx_->path(), "index " + t.name() + " : l'enregistrement " +
                                               std::to_string(recno) +
                                               " n'y figure pas avec sa clé" + kReindexHint);
    if (o) o->erase(key, recno);
}

// The lowest record other than except whose key under t is key; 0 if none.
// A full pass over the table: only unique tags of other programs need it.
uint32_t TableImpl::lowestOtherWithKey(const TagImpl& t, const uint8_t* key,
                                       uint32_t except) const {
    std::vector<uint8_t> k(t.keyLength());
    KeyOrder ord = t.keyOrder();
    // Deleted records are included, as they keep their entries in the index file.
    for (uint32_t r = 1; r <= dbf_->recordCount(); ++r) {
        if (r == except) continue;
        t.keyOf(dbf_->record(r), k.data());
        if (ord.keys(k.data(), key) == 0) return r;
    }
    return 0;
}

uint32_t TableImpl::append(const RecordImage& image) {
    requireWritable();
    checkImage(image);
    ChangeScope change(*env_);
    try {
        std::vector<uint8_t> rec = materialize(image);
        const bool live = rec[0] != dbf::kDeleted;
        // Every key is computed before beginWrite, so a failing expression leaves the index
        // unmarked.
        std::vector<std::vector<uint8_t>> keys;
        for (const auto& t : tags_) {
            keys.emplace_back(t->keyLength());
            t->keyOf(rec.data(), keys.back().data());
        }
        if (mdx_) mdx_->beginWrite();
        uint32_t recno = dbf_->appendRecord(rec.data());
        // The new record is last, so its flag is appended.
        if (deletedKnown_) deleted_.push_back(live ? 0 : 1);
        countDeleted(!live);
        for (size_t i = 0; i < tags_.size(); ++i)
            treeInsert(*tags_[i], keys[i].data(), recno, live);
        // The stamp records the new record count and deleted count together.
        if (mdx_) mdx_->endWrite(dbf_->recordCount(), deletedCount_);
        change.commit();
        return recno;
    } catch (...) {
        failed();
        throw;
    }
}

void TableImpl::update(uint32_t recno, const RecordImage& image) {
    requireWritable();
    checkImage(image);
    if (recno < 1 || recno > dbf_->recordCount())
        throw Error::invalid("Table " + path() + " : enregistrement " + std::to_string(recno) +
                             " inexistant");
    const uint8_t* cur = dbf_->record(recno);
    // The old record's bytes, from which its keys are computed.
    std::vector<uint8_t> old(cur, cur + dbf_->recordLength());
    ChangeScope change(*env_);
    try {
        std::vector<uint8_t> rec = materialize(image);
        const bool oldLive = old[0] != dbf::kDeleted, newLive = rec[0] != dbf::kDeleted;
        std::vector<std::vector<uint8_t>> oldKeys, newKeys;
        std::vector<bool> changed;
        bool indexChanges = false;
        for (const auto& t : tags_) {
            oldKeys.emplace_back(t->keyLength());
            newKeys.emplace_back(t->keyLength());
            t->keyOf(old.data(), oldKeys.back().data());
            t->keyOf(rec.data(), newKeys.back().data());
            // Only tags whose key changed touch the index file.
            bool c = std::memcmp(oldKeys.back().data(), newKeys.back().data(), t->keyLength()) != 0;
            changed.push_back(c);
            indexChanges = indexChanges || c;
        }
        // A change of the deletion flag changes the stamp's count.
        const bool stamp = mdx_ && (indexChanges || oldLive != newLive);
        // An update changing no key and no deletion flag leaves the index file untouched.
        if (stamp) mdx_->beginWrite();
        for (size_t i = 0; i < tags_.size(); ++i)
            if (changed[i]) treeErase(*tags_[i], oldKeys[i].data(), recno);
        dbf_->writeRecord(recno, rec.data());
        if (deletedKnown_) deleted_[recno] = newLive ? 0 : 1;
        if (oldLive && !newLive) countDeleted(true);
        if (!oldLive && newLive) uncountDeleted();
        for (size_t i = 0; i < tags_.size(); ++i) {
            const TagImpl& t = *tags_[i];
            if (changed[i]) {
                treeInsert(t, newKeys[i].data(), recno, newLive);
                continue;
            }
            TagOrder* o = t.loaded();
            // An unchanged key with a changed deletion flag changes only the in-memory order, the
            // index file keeping deleted records.
            if (!o || oldLive == newLive) continue;
            if (!newLive) {
                o->erase(newKeys[i].data(), recno);
            } else if (!t.unique() || mdx_->findFirst(t.mdxIndex(), newKeys[i].data()) == recno) {
                o->insert(newKeys[i].data(), recno);
            }
        }
        if (stamp) mdx_->endWrite(dbf_->recordCount(), deletedCount_);
        change.commit();
    } catch (...) {
        failed();
        throw;
    }
}

void TableImpl::remove(uint32_t recno) {
    requireWritable();
    if (recno < 1 || recno > dbf_->recordCount())
        throw Error::invalid("Table " + path() + " : enregistrement " + std::to_string(recno) +
                             " inexistant");
    // Deleting a deleted record changes nothing, not even the stamp.
    if (dbf_->isDeleted(recno)) return;
    const uint8_t* cur = dbf_->record(recno);
    std::vector<uint8_t> old(cur, cur + dbf_->recordLength());
    std::vector<std::vector<uint8_t>> keys;
    for (const auto& t : tags_) {
        keys.emplace_back(t->keyLength());
        // Keys are computed only for loaded orders: the index file keeps the deleted record's
        // entries.
        if (t->loaded()) t->keyOf(old.data(), keys.back().data());
    }
    ChangeScope change(*env_);
    try {
        if (mdx_) mdx_->beginWrite();
        dbf_->setDeleted(recno, true);
        if (deletedKnown_) deleted_[recno] = 1;
        countDeleted(true);
        for (size_t i = 0; i < tags_.size(); ++i)
            if (TagOrder* o = tags_[i]->loaded()) o->erase(keys[i].data(), recno);
        if (mdx_) mdx_->endWrite(dbf_->recordCount(), deletedCount_);
        change.commit();
    } catch (...) {
        failed();
        throw;
    }
}

void TableImpl::zap() {
    requireWritable();
    ChangeScope change(*env_);
    try {
        if (mdx_) mdx_->beginWrite();
        dbf_->zap();
        // The index is emptied with the table.
        if (mdx_) mdx_->clearAll(stem_, 0);
        change.commit();
        // The in-memory state is reset only once the change is committed.
        deleted_.assign(1, 0);
        deletedKnown_ = true;
        deletedCount_ = 0;
        for (const auto& t : tags_) t->drop();
    } catch (...) {
        failed();
        throw;
    }
}

// ---- bulk build -------------------------------------------------------------------

// Sorts the entries (keys[i], record i + 1) into perm. Tables written in
// runs that are each already in order (readings appended day by day, say)
// are put together without a full sort.
void sortEntries(const KeyOrder& ord, const uint8_t* keys, uint32_t count,
                 std::vector<uint32_t>& perm) {
    // perm[i] = i stands for record i + 1.
    perm.resize(count);
    for (uint32_t i = 0; i < count; ++i) perm[i] = i;
    if (count < 2) return;
    const uint16_t kl = ord.length;
    auto less = [&](uint32_t a, uint32_t b) {
        return ord.entries(keys + size_t(a) * kl, a, keys + size_t(b) * kl, b) < 0;
    };
    struct Run {
        uint32_t start, length;
    };
    std::vector<Run> runs;
    uint32_t start = 0;
    // Past this many runs the data is taken as unordered and sorted in full.
    const size_t maxRuns = std::max<size_t>(16, count / 32);
    for (uint32_t i = 1; i <= count; ++i) {
        // A run ends where an entry is not after the one before it.
        if (i == count || !less(i - 1, i)) {
            runs.push_back({start, i - start});
            start = i;
            if (runs.size() > maxRuns) break;
        }
    }
    if (runs.size() <= maxRuns) {
        // Runs are sorted by first entry; if each ends before the next begins, joining them is the
        // full order. Example: keys 5, 6, 7, 1, 2, 3 give runs from 0 and 3; perm becomes 3, 4, 5,
        // 0, 1, 2.
        std::sort(runs.begin(), runs.end(),
                  [&](const Run& a, const Run& b) { return less(a.start, b.start); });
        bool disjoint = true;
        for (size_t r = 1; r < runs.size() && disjoint; ++r)
            disjoint = less(runs[r - 1].start + runs[r - 1].length - 1, runs[r].start);
        if (disjoint) {
            size_t k = 0;
            for (const Run& r : runs)
                for (uint32_t i = 0; i < r.length; ++i) perm[k++] = r.start + i;
            return;
        }
    }
    // Entries compare by key, then record number, so equal keys keep record order.
    std::sort(perm.begin(), perm.end(), less);
}

}  // namespace

std::unique_ptr<Table> Table::open(Env& env, const std::string& dbfPath, Access access) {
    return TableImpl::open(env, dbfPath, access);
}

void buildProductionIndex(Env& env, const std::string& dbfPath, const std::vector<TagDef>& tags,
                          Flush flush) {
    auto dbf = DbfTable::open(env, dbfPath, Access::ReadWrite);
    std::vector<std::unique_ptr<KeyExpr>> exprs;
    for (size_t i = 0; i < tags.size(); ++i) {
        const TagDef& d = tags[i];
        // Names of 1 to 10 characters, compared below without regard to case.
        if (d.name.empty() || d.name.size() > 10)
            throw Error::invalid("Table " + dbfPath + " : nom d'index invalide '" + d.name + "'");
        for (size_t j = 0; j < i; ++j)
            if (::strcasecmp(tags[j].name.c_str(), d.name.c_str()) == 0)
                throw Error::invalid("Table " + dbfPath + " : index " + d.name + " en double");
        std::string why;
        auto e = KeyExpr::parse(d.expression, dbf->fields(), dbf->codepage(), &why);
        if (!e) throw Error::invalid("Table " + dbfPath + ", index " + d.name + " : " + why);
        exprs.push_back(std::move(e));
    }
    const uint32_t count = dbf->recordCount();
    std::vector<std::vector<uint8_t>> keys(tags.size());
    // Keys for each record, deleted ones included, in record-number order.
    for (size_t i = 0; i < tags.size(); ++i) keys[i].resize(size_t(count) * exprs[i]->keyLength());
    uint32_t deleted = 0;
    dbf->scanRecords([&](uint32_t recno, const uint8_t* rec) {
        deleted += rec[0] == dbf::kDeleted;
        for (size_t i = 0; i < tags.size(); ++i)
            exprs[i]->evaluate(rec, &keys[i][size_t(recno - 1) * exprs[i]->keyLength()],
                               kBlankDateHigh);
    });
    std::vector<std::vector<uint8_t>> sortedKeys(tags.size());
    std::vector<std::vector<uint32_t>> sortedRecnos(tags.size());
    std::vector<MdxBuildTag> build;
    std::vector<uint32_t> perm;
    for (size_t i = 0; i < tags.size(); ++i) {
        const uint16_t kl = exprs[i]->keyLength();
        KeyOrder ord{exprs[i]->keyType(), kl, tags[i].descending};
        sortEntries(ord, keys[i].data(), count, perm);
        std::vector<uint8_t>& sk = sortedKeys[i];
        std::vector<uint32_t>& sr = sortedRecnos[i];
        sk.reserve(size_t(count) * kl);
        sr.reserve(count);
        for (uint32_t p : perm) {
            const uint8_t* k = &keys[i][size_t(p) * kl];
            // Unique tags keep the first record of each key.
            if (tags[i].unique && !sr.empty() && ord.keys(&sk[sk.size() - kl], k) == 0) continue;
            sk.insert(sk.end(), k, k + kl);
            sr.push_back(p + 1);
        }
        // Frees the unsorted keys as soon as this tag no longer needs them.
        std::vector<uint8_t>().swap(keys[i]);
        MdxBuildTag b;
        b.name = tags[i].name;
        b.expression = tags[i].expression;
        b.descending = tags[i].descending;
        b.unique = tags[i].unique;
        b.keyType = exprs[i]->keyType();
        b.keyLength = kl;
        // sk and sr are not resized after this, so the pointers stay valid until the build.
        b.keys = sk.data();
        b.recnos = sr.data();
        b.count = sr.size();
        build.push_back(b);
    }
    // The new index is written beside the old one and flushed, then takes
    // its name in one rename: a crash at any point leaves the old index or
    // the new one, never a part of either. The table's index flag comes
    // last, once the index it announces is there.
    const bool safe = flush == Flush::Safe;
    const std::string dir = dirName(dbfPath);
    const std::string stem = stemOf(baseName(dbfPath));
    // An existing index keeps the case of its name.
    std::string name = env.findNoCase(dir, stem + ".MDX");
    if (name.empty()) name = stem + ".MDX";
    const std::string path = joinPath(dir, name);
    const std::string scratch = path + kScratchSuffix;
    if (env.exists(scratch)) env.remove(scratch);  // left by an interrupted build
    try {
        auto file = env.create(scratch);
        MdxFile::build(*file, stem, dbf->languageId(), build, count, deleted);
        if (safe) file->sync();
    } catch (const Error&) {
        try {
            // An error from the removal is ignored so that the build's own error is rethrown.
            env.remove(scratch);
        } catch (const Error&) {
        }
        throw;
    }
    env.rename(scratch, path);
    if (safe) env.syncDir(dir);
    // The flag is set only when missing, after the index file is in place.
    if (!dbf->productionIndexFlag()) {
        dbf->setProductionIndexFlag(true);
        if (safe) dbf->sync();
    }
}

}  // namespace dbase
