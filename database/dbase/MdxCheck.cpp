/*
 * Checks a production index against its table and returns the list of problems found together with
 * the number of leaf entries read. The whole index file is read into memory, and the size and
 * fixed bytes of its header are checked. Every block reached is marked so that overlapping or
 * out-of-file pages are reported. Each tag's tree is then walked in order to check node sizes,
 * equal leaf depth, key order, ancestor bounds and record numbers. Finally each record's key is
 * re-evaluated and compared with the entry found for it. Reporting stops at maxProblems, and the
 * remaining work is skipped from then on.
 */
#include "database/dbase/MdxCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxFormat.h"

namespace dbase {

using dbf::get16;
using dbf::get32;
using namespace mdx;

namespace {

class Checker {
  public:
    Checker(const DbfTable& dbf, MdxFile& mdx, size_t maxProblems)
        : dbf_(dbf), mdx_(mdx), max_(maxProblems) {}

    // A file longer than its header says is reported and checked anyway. A shorter one ends the
    // check, because blocks could then lie past the data.
    IndexCheck run() {
        data_ = mdx_.readAll();
        pageCount_ = mdx_.pageCount();
        blockPages_ = mdx_.blockPages();
        blockBytes_ = mdx_.blockBytes();
        if (data_.size() != uint64_t(pageCount_) * kPageSize)
            problem("taille du fichier (" + std::to_string(data_.size()) +
                    " octets) différente de celle que l'en-tête annonce (" +
                    std::to_string(uint64_t(pageCount_) * kPageSize) + ")");
        if (data_.size() < uint64_t(pageCount_) * kPageSize) return done();
        if (data_[kOffSlots] != kSlots) problem("nombre d'emplacements d'index différent de 48");
        if (data_[kOffAlwaysOne] != 1) problem("octet 529 de l'en-tête différent de 1");
        size_t tags = mdx_.tags().size();
        // Slots past the tags in use must be all zero; only the first non-empty slot is reported.
        for (size_t i = tags; i < size_t(kMaxTags); ++i) {
            const uint8_t* e = &data_[kOffTagTable + kEntryLength * i];
            if (std::any_of(e, e + kEntryLength, [](uint8_t b) { return b != 0; })) {
                problem("entrée " + std::to_string(i + 1) + " de la table des index non vide");
                break;
            }
        }
        // One byte per block after the header pages. Tag header pages are marked first, so a tree
        // node placed on one of them is reported as used twice.
        used_.assign((pageCount_ - kHeaderPages) / blockPages_ + 1, 0);
        for (const MdxTag& t : mdx_.tags()) use(t.headerPage, t);
        for (size_t i = 0; i < tags && !full(); ++i) checkTag(mdx_.tags()[i]);
        return done();
    }

  private:
    IndexCheck done() {
        IndexCheck r;
        r.problems = std::move(problems_);
        r.entries = entries_;
        return r;
    }
    bool full() const { return problems_.size() >= max_; }
    void problem(const std::string& s) {
        if (!full()) problems_.push_back(s);
    }

    // A page must start a block and the whole block must lie inside the file.
    bool use(uint32_t page, const MdxTag& t) {
        if (page < kHeaderPages || (page - kHeaderPages) % blockPages_ != 0 ||
            uint64_t(page) + blockPages_ > pageCount_) {
            problem("index " + t.name + " : page " + std::to_string(page) + " hors du fichier");
            return false;
        }
        uint8_t& u = used_[(page - kHeaderPages) / blockPages_];
        if (u) {
            problem("index " + t.name + " : page " + std::to_string(page) + " utilisée deux fois");
            return false;
        }
        u = 1;
        return true;
    }

    // A bad expression or a FOR filter clears expr_. The tree is still walked, but no record is
    // compared with its key.
    void checkTag(const MdxTag& t) {
        tag_ = &t;
        ord_ = t.order();
        std::string why;
        expr_ = KeyExpr::parse(t.expression, dbf_.fields(), dbf_.codepage(), &why);
        if (!expr_) {
            problem("index " + t.name + " : " + why);
        } else if (expr_->keyType() != t.keyType || expr_->keyLength() != t.keyLength) {
            problem("index " + t.name +
                    " : type ou longueur de clé différents de ceux de l'expression");
            expr_.reset();
        }
        if (t.hasFilter) {
            problem("index " + t.name + " : condition FOR non prise en charge (" + t.filter + ")");
            expr_.reset();
        }
        const uint32_t count = dbf_.recordCount();
        leafDepth_ = -1;
        hasPrev_ = false;
        aboveSubtree_.clear();
        prev_.assign(t.keyLength, 0);
        // A non-unique tag must hold each record exactly once, so the keys are stored by record
        // number. A unique tag's keys are gathered in tree order so they can be searched later.
        if (!t.unique) {
            byRecno_.assign(size_t(count + 1) * t.keyLength, 0);
            seen_.assign(size_t(count) + 1, 0);
        } else {
            uniqueKeys_.clear();
            uniqueRecnos_.clear();
        }
        walk(t.root, 1, nullptr, nullptr);
        if (full() || !expr_) return;
        coverage(t);
    }

    // In-order walk of the subtree at page; lo/hi are the tightest bounds the
    // ancestors give to its keys (nullptr: none).
    void walk(uint32_t page, int depth, const uint8_t* lo, const uint8_t* hi) {
        // A node with more entries than maxKeys, or than fit in a block, is reported and its
        // subtree skipped.
        const MdxTag& t = *tag_;
        if (full()) return;
        if (depth > kMaxDepth) {
            problem("index " + t.name + " : arbre trop profond");
            return;
        }
        if (!use(page, t)) return;
        const uint8_t* b = &data_[size_t(page) * kPageSize];
        uint32_t n = get32(b);
        const uint16_t il = t.itemLength;
        if (n > t.maxKeys || kNodeEntries + size_t(n) * il > blockBytes_) {
            problem("index " + t.name + " : nœud " + std::to_string(page) + " avec " +
                    std::to_string(n) + " entrées");
            return;
        }
        size_t slot = kNodeEntries + size_t(n) * il;
        // An interior node has a child page in the slot after its n keys. A node is a leaf when
        // that slot is zero or falls outside the block.
        bool leaf = slot + 4 > blockBytes_ || get32(b + slot) == 0;
        if (leaf) {
            if (leafDepth_ < 0) leafDepth_ = depth;
            if (depth != leafDepth_) {
                problem("index " + t.name + " : feuilles à des profondeurs différentes");
                return;
            }
            lo_ = lo;
            hi_ = hi;
            for (uint32_t i = 0; i < n && !full(); ++i)
                leafEntry(b + kNodeEntries + size_t(i) * il);
            return;
        }
        // Child i must lie between key i-1 and key i, each of which replaces the inherited bound
        // only if it is tighter. Leaves copy these bounds to lo_ and hi_ for leafEntry.
        for (uint32_t i = 0; i <= n && !full(); ++i) {
            const uint8_t* e = b + kNodeEntries + size_t(i) * il;
            const uint8_t* clo = lo;
            const uint8_t* chi = hi;
            if (i > 0) {
                const uint8_t* k = e - il + 4;
                if (!clo || ord_.keys(k, clo) > 0) clo = k;
            }
            if (i < n) {
                const uint8_t* k = e + 4;
                if (!chi || ord_.keys(k, chi) < 0) chi = k;
            }
            // Lets the check below tell whether this child produced any leaf entry.
            const uint64_t before = entries_;
            walk(get32(e), depth + 1, clo, chi);
            // A key above the largest of its subtree is sound (other engines
            // leave such keys) unless the entries after it start with that
            // very key: a search descends into this child and misses them.
            if (i < n && !(entries_ > before && ord_.keys(prev_.data(), e + 4) == 0))
                aboveSubtree_.push_back(e + 4);
        }
    }

    // A unique tag compares keys only, so two equal keys are out of order. A non-unique tag
    // compares key and then record number. An out-of-order entry returns before prev_ changes, so
    // the next entry is compared with the last entry that was in order.
    void leafEntry(const uint8_t* e) {
        const MdxTag& t = *tag_;
        ++entries_;
        uint32_t recno = get32(e);
        const uint8_t* key = e + 4;
        // Interior keys waiting in aboveSubtree_ are tested only against the first leaf entry
        // reached after them.
        for (const uint8_t* k : aboveSubtree_)
            if (ord_.keys(key, k) == 0)
                problem("index " + t.name + " : clé intermédiaire " +
                        describeKey(t.keyType, k, t.keyLength) +
                        " au-dessus de son sous-arbre, devant la même clé : une recherche "
                        "par valeur ne la trouverait pas");
        aboveSubtree_.clear();
        if (hasPrev_) {
            int c = t.unique ? ord_.keys(prev_.data(), key)
                             : ord_.entries(prev_.data(), prevRecno_, key, recno);
            if (c >= 0) {
                problem("index " + t.name + " : entrées hors d'ordre (enregistrement " +
                        std::to_string(recno) + ", clé " +
                        describeKey(t.keyType, key, t.keyLength) + ")");
                return;
            }
        }
        if ((lo_ && ord_.keys(key, lo_) < 0) || (hi_ && ord_.keys(key, hi_) > 0))
            problem("index " + t.name + " : clé " + describeKey(t.keyType, key, t.keyLength) +
                    " hors des bornes que donnent les nœuds supérieurs");
        std::memcpy(prev_.data(), key, t.keyLength);
        prevRecno_ = recno;
        hasPrev_ = true;
        if (recno < 1 || recno > dbf_.recordCount()) {
            problem("index " + t.name + " : entrée pour l'enregistrement " + std::to_string(recno) +
                    " inexistant (la table en a " + std::to_string(dbf_.recordCount()) + ")");
            return;
        }
        // The keys are kept in tree order, which the order check above keeps ascending, so
        // coverage() can binary-search them.
        if (t.unique) {
            uniqueKeys_.insert(uniqueKeys_.end(), key, key + t.keyLength);
            uniqueRecnos_.push_back(recno);
            return;
        }
        if (seen_[recno]) {
            problem("index " + t.name + " : enregistrement " + std::to_string(recno) +
                    " présent deux fois");
            return;
        }
        seen_[recno] = 1;
        std::memcpy(&byRecno_[size_t(recno) * t.keyLength], key, t.keyLength);
    }

    // Two blank date keys match whatever their bytes. Numeric keys are compared by value, and all
    // other keys byte by byte.
    bool sameKey(const uint8_t* stored, const uint8_t* fresh) const {
        const MdxTag& t = *tag_;
        if (t.keyType == 'D' && isBlankDateKey(stored) && isBlankDateKey(fresh)) return true;
        if (t.keyType == 'N') return compareNumericKeys(stored, fresh) == 0;
        return std::memcmp(stored, fresh, t.keyLength) == 0;
    }

    // For a non-unique tag, every record must be present with its current key. For a unique tag,
    // the search finds the first stored key not below the record's key. That key must equal it and
    // belong to this record or an earlier one. matched counts the records found on their own
    // entry, and any entry left unmatched means some stored key does not match its record. For
    // example, records 3 and 7 both with key K and the single entry (K,3) give matched = 1, which
    // equals the size, so no problem is reported.
    void coverage(const MdxTag& t) {
        std::vector<uint8_t> key(t.keyLength);
        uint32_t matched = 0;
        dbf_.scanRecords([&](uint32_t recno, const uint8_t* rec) {
            // The callback returns false as soon as the problem list is full.
            if (full()) return false;
            expr_->evaluate(rec, key.data(), kBlankDateHigh);
            if (!t.unique) {
                if (!seen_[recno]) {
                    problem("index " + t.name + " : enregistrement " + std::to_string(recno) +
                            " absent");
                } else if (!sameKey(&byRecno_[size_t(recno) * t.keyLength], key.data())) {
                    problem("index " + t.name + " : clé de l'enregistrement " +
                            std::to_string(recno) + " périmée (" +
                            describeKey(t.keyType, &byRecno_[size_t(recno) * t.keyLength],
                                        t.keyLength) +
                            " au lieu de " + describeKey(t.keyType, key.data(), t.keyLength) + ")");
                }
                return true;
            }
            // Unique: the record's key must be present, on this record or
            // on a lower one.
            size_t lo = 0, hi = uniqueRecnos_.size();
            while (lo < hi) {
                size_t mid = (lo + hi) / 2;
                if (ord_.keys(&uniqueKeys_[mid * t.keyLength], key.data()) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo == uniqueRecnos_.size() ||
                !sameKey(&uniqueKeys_[lo * t.keyLength], key.data())) {
                problem("index " + t.name + " : clé " +
                        describeKey(t.keyType, key.data(), t.keyLength) + " de l'enregistrement " +
                        std::to_string(recno) + " absente");
            } else if (uniqueRecnos_[lo] > recno) {
                problem("index " + t.name + " : la clé " +
                        describeKey(t.keyType, key.data(), t.keyLength) +
                        " ne désigne pas son premier enregistrement");
            } else if (uniqueRecnos_[lo] == recno) {
                ++matched;
            }
            return true;
        });
        if (t.unique && !full() && matched != uniqueRecnos_.size())
            problem("index " + t.name +
                    " : entrées dont la clé ne correspond pas à leur enregistrement");
    }

    const DbfTable& dbf_;
    MdxFile& mdx_;
    size_t max_;
    std::vector<std::string> problems_;
    uint64_t entries_ = 0;
    std::vector<uint8_t> data_;
    // Sizes copied from the index file at the start of run().
    uint32_t pageCount_ = 0, blockPages_ = 2, blockBytes_ = 1024;
    std::vector<uint8_t> used_;

    const MdxTag* tag_ = nullptr;
    KeyOrder ord_;
    std::unique_ptr<KeyExpr> expr_;
    int leafDepth_ = -1;
    bool hasPrev_ = false;
    // The last entry accepted as in order, with prevRecno_, used for the order check.
    std::vector<uint8_t> prev_;
    uint32_t prevRecno_ = 0;
    // Key found for each record number, at offset recno × keyLength; slot 0 is never filled.
    std::vector<uint8_t> byRecno_;
    std::vector<uint8_t> seen_;
    // Keys of a unique tag stored end to end, parallel to uniqueRecnos_.
    std::vector<uint8_t> uniqueKeys_;
    std::vector<uint32_t> uniqueRecnos_;
    // Interior keys above the largest key of their subtree, waiting for the
    // next leaf entry.
    std::vector<const uint8_t*> aboveSubtree_;
    const uint8_t* lo_ = nullptr;  // bounds of the leaf being read
    const uint8_t* hi_ = nullptr;
};

}  // namespace

IndexCheck checkProductionIndex(const DbfTable& dbf, MdxFile& mdx, size_t maxProblems) {
    return Checker(dbf, mdx, maxProblems).run();
}

}  // namespace dbase
