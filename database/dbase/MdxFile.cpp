// MdxFile: opening and validation, node access and its cache, reading a
// tag's entries in order, the consistency stamp. Tree changes are in
// MdxTree.cpp, the writing of a whole file in MdxBuild.cpp.
#include "database/dbase/MdxFile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxFormat.h"
#include "database/dbase/MdxNode.h"

namespace dbase {

using dbf::get16;
using dbf::get32;
using dbf::put16;
using dbf::put32;
using namespace mdx;

namespace {

// When the cache grows past this many nodes, trimCache drops every cached node at once rather than
// evicting some; the next reads go back to the file.
constexpr size_t kCacheLimit = 16384;  // nodes kept between operations
// The part of a tag header that writes change: root, page count, counter,
// held-keys flag, leftmost and rightmost leaves.
constexpr size_t kTagHeaderChanged = 256;

// Stops at the first NUL or after max bytes. A field filled to max with no NUL therefore yields
// all max bytes.
std::string cString(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

MdxFile::~MdxFile() = default;

const std::string& MdxFile::path() const {
    return file_->path();
}
bool MdxFile::writable() const {
    return file_->writable();
}

// If parseHeader throws, the unique_ptr releases both the object and the opened file.
std::unique_ptr<MdxFile> MdxFile::open(Env& env, const std::string& path, Access access) {
    std::unique_ptr<MdxFile> m(new MdxFile);
    m->file_ = env.open(path, access);
    m->parseHeader();
    return m;
}

// Every field is checked before it is used in later arithmetic. For example, P = 2 requires bytes
// per block = 1024. The page count must cover the four header pages and fit within the file: a 10
// 000-byte file allows at most 19 pages.
void MdxFile::parseHeader() {
    const std::string& p = file_->path();
    uint64_t size = file_->size();
    if (size < kHeaderBytes) throw Error::corrupt(p, "en-tête d'index tronqué");
    std::vector<uint8_t> h(kHeaderBytes);
    file_->read(0, h.data(), h.size());
    if (h[kOffVersion] == 3)
        throw Error::unsupported(p, "index de niveau 7 (version 3) non pris en charge");
    if (h[kOffVersion] != kVersion) throw Error::corrupt(p, "version d'index inconnue");
    blockPages_ = get16(&h[kOffBlockPages]);
    blockBytes_ = get16(&h[kOffBlockBytes]);
    // The upper limit of 63 pages keeps blockBytes_ at most 32 256 bytes.
    if (blockPages_ < 1 || blockPages_ > 63 || blockBytes_ != blockPages_ * kPageSize)
        throw Error::corrupt(p, "taille de bloc d'index invalide");
    if (h[kOffEntryLength] != kEntryLength)
        throw Error::corrupt(p, "longueur des entrées de la table des index invalide");
    uint32_t count = get16(&h[kOffTagsInUse]);
    if (count > kMaxTags) throw Error::corrupt(p, "nombre d'index invalide");
    pageCount_ = get32(&h[kOffPageCount]);
    if (pageCount_ < kHeaderPages || uint64_t(pageCount_) * kPageSize > size)
        throw Error::corrupt(p, "nombre de pages de l'index incohérent avec la taille du fichier");
    languageId_ = h[kOffLanguage];
    // Bytes 32-63 are kept as read so that endWrite can rewrite them as one piece. The free-list
    // head and the blocks-available field go back unchanged.
    std::memcpy(headerTail_, &h[kOffPageCount], sizeof headerTail_);
    // The stamp is trusted only when its magic matches. Files without the magic get Stamp::None, 0
    // records and an unknown deleted count.
    if (std::memcmp(&h[kOffStamp], kStampMagic, 4) == 0) {
        stamp_ = h[kOffStampState] == kStampClean ? Stamp::Clean : Stamp::Writing;
        stampRecords_ = get32(&h[kOffStampRecords]);
        stampDeleted_ = h[kOffStampDeletedKnown] == 1 ? get32(&h[kOffStampDeleted]) : kUnknown;
    } else {
        stamp_ = Stamp::None;
        stampRecords_ = 0;
        stampDeleted_ = kUnknown;
    }

    tags_.clear();
    cache_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &h[kOffTagTable + kEntryLength * i];
        MdxTag t;
        t.slot = static_cast<int>(i);
        t.name = cString(e + kEntName, kEntNameSize);
        if (t.name.empty()) throw Error::corrupt(p, "index sans nom");
        for (char c : t.name)
            if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
                throw Error::corrupt(p, "nom d'index invalide");
        // Names are compared without case, as findTag does, so a lookup can never match two tags.
        for (const MdxTag& o : tags_)
            if (::strcasecmp(o.name.c_str(), t.name.c_str()) == 0)
                throw Error::corrupt(p, "index " + t.name + " en double");
        std::string where = "index " + t.name + " : ";
        t.headerPage = get32(e + kEntHeaderPage);
        if (!validPage(t.headerPage)) throw Error::corrupt(p, where + "en-tête hors du fichier");
        t.header.resize(blockBytes_);
        file_->read(uint64_t(t.headerPage) * kPageSize, t.header.data(), blockBytes_);
        const uint8_t* th = t.header.data();
        t.root = get32(th + kTagRoot);
        t.flags = th[kTagFlags];
        t.keyType = static_cast<char>(th[kTagKeyType]);
        t.keyLength = get16(th + kTagKeyLength);
        t.maxKeys = get16(th + kTagMaxKeys);
        t.itemLength = get16(th + kTagItemLength);
        t.descending = (t.flags & kFlagDescending) != 0;
        t.unique = (t.flags & kFlagUnique) != 0 || th[kTagUnique] != 0;
        t.hasFilter = th[kTagHasFilter] != 0;
        t.expression = cString(th + kTagExpression, kTagExpressionSize);
        // The filter text lies at bytes 762-981 of the tag header, so it is read only when the
        // block holds at least 982 bytes. With 512-byte blocks it is left empty.
        if (t.hasFilter && blockBytes_ >= uint32_t(kTagFilter + kTagFilterSize))
            t.filter = cString(th + kTagFilter, kTagFilterSize);
        char entryType = static_cast<char>(e[kEntKeyType]);
        if (t.keyType != 'C' && t.keyType != 'N' && t.keyType != 'D')
            throw Error::corrupt(p, where + "type de clé inconnu");
        // A zero key type in the tag table is accepted; otherwise it must equal the header's type.
        if (entryType != t.keyType && entryType != 0)
            throw Error::corrupt(p, where + "type de clé incohérent");
        bool lengthOk = t.keyType == 'C'   ? t.keyLength >= 1 && t.keyLength <= kMaxCharKey
                        : t.keyType == 'N' ? t.keyLength == kNumericKeyLength
                                           : t.keyLength == kDateKeyLength;
        if (!lengthOk) throw Error::corrupt(p, where + "longueur de clé invalide");
        // For example, a 10-byte character key needs at least 14 bytes, and the first multiple of
        // 4 accepted is 16.
        if (t.itemLength < t.keyLength + 4 || t.itemLength % 4 != 0 || t.itemLength > 512)
            throw Error::corrupt(p, where + "longueur d'entrée invalide");
        // The stored entries must fit after the 8-byte node header. With a 1024-byte block and
        // 16-byte items, maxKeys may be at most 63.
        if (t.maxKeys < 2 || kNodeEntries + uint32_t(t.maxKeys) * t.itemLength > blockBytes_)
            throw Error::corrupt(p, where + "capacité des nœuds invalide");
        if (t.expression.empty()) throw Error::corrupt(p, where + "expression de clé vide");
        if (!validPage(t.root) || t.root == t.headerPage)
            throw Error::corrupt(p, where + "racine hors du fichier");
        // Writes also need room for the rightmost pointer. With 8-byte items in a 1024-byte block,
        // the stored maximum may be 127, since 8 + 127·8 = 1024. Yet maxKeysFor gives (1024-12)/8
        // = 126, so capacity is 126.
        t.capacity = std::min<uint16_t>(t.maxKeys, maxKeysFor(blockBytes_, t.itemLength));
        tags_.push_back(std::move(t));
    }
}

// Lengths are compared first, so strncasecmp over n bytes means an exact case-insensitive match.
int MdxFile::findTag(std::string_view name) const {
    for (size_t i = 0; i < tags_.size(); ++i) {
        const std::string& n = tags_[i].name;
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// A valid page starts a block counted from page 4, and the whole block lies before pageCount_.
// With P = 2 and 10 pages, pages 4, 6 and 8 are valid. Page 5 is off the boundary, and page 10
// fails because 10 + 2 > 10.
bool MdxFile::validPage(uint32_t page) const {
    return page >= kHeaderPages && (page - kHeaderPages) % blockPages_ == 0 &&
           uint64_t(page) + blockPages_ <= pageCount_;
}

// A page found in the cache is returned without re-validation; only a miss reads a whole block
// from the file.
const std::vector<uint8_t>& MdxFile::load(uint32_t page) {
    auto it = cache_.find(page);
    if (it != cache_.end()) return it->second;
    if (!validPage(page))
        throw Error::corrupt(path(), "page " + std::to_string(page) + " hors du fichier d'index");
    std::vector<uint8_t> b(blockBytes_);
    file_->read(uint64_t(page) * kPageSize, b.data(), blockBytes_);
    return cache_.emplace(page, std::move(b)).first->second;
}

const uint8_t* MdxFile::node(uint32_t page) {
    return load(page).data();
}

uint64_t MdxFile::fileSize() const {
    return file_->size();
}

std::vector<uint8_t> MdxFile::readAll() const {
    std::vector<uint8_t> data(file_->size());
    file_->read(0, data.data(), data.size());
    return data;
}

// The block goes to the file at once, and the cached copy is replaced so later loads see the new
// content.
void MdxFile::storeNode(uint32_t page, const std::vector<uint8_t>& block) {
    file_->write(uint64_t(page) * kPageSize, block.data(), blockBytes_);
    cache_[page] = block;
}

// Called at the start of every operation on the trees.
void MdxFile::trimCache() {
    // leafSteps_ also restarts at zero here, once per operation.
    if (cache_.size() > kCacheLimit) cache_.clear();
    leafSteps_ = 0;
}

// The new block always goes at the current end (pageCount_); freed blocks are never reused. The
// tag header's informational page count grows by the same P pages.
uint32_t MdxFile::allocate(MdxTag& t) {
    uint32_t page = pageCount_;
    if (uint64_t(page) + blockPages_ > 0xFFFFFFF0ull)
        throw Error::invalid("Fichier " + path() + " : index trop grand");
    pageCount_ += blockPages_;
    pageCountDirty_ = true;
    put32(t.header.data() + kTagPages, get32(t.header.data() + kTagPages) + blockPages_);
    return page;
}

// The word after entry n is the rightmost-child pointer; zero marks a leaf. When that word would
// fall outside the block, the node is taken as a leaf. Example: 1024-byte block, 16-byte items, n
// = 63: offset 1016, read.
bool MdxFile::isLeaf(const MdxTag& t, const uint8_t* b) const {
    uint32_t n = get32(b);
    size_t off = kNodeEntries + size_t(n) * t.itemLength;
    if (off + 4 > blockBytes_) return true;
    return get32(b + off) == 0;
}

// Both the tag's stored maximum and what physically fits after the node header bound the count, so
// entry reads never leave the block.
uint32_t MdxFile::countOf(const MdxTag& t, const uint8_t* b, uint32_t page) const {
    uint32_t n = get32(b);
    uint32_t fit = (blockBytes_ - kNodeEntries) / t.itemLength;
    if (n > t.maxKeys || n > fit)
        throw Error::corrupt(path(), "index " + t.name + " : nœud " + std::to_string(page) +
                                         " avec un nombre d'entrées invalide");
    return n;
}

// Only the first 256 bytes of a dirty tag header are written, as the writes change nothing beyond
// them. headerTail_ takes the new page count too, so endWrite never writes a stale one.
void MdxFile::flush() {
    for (MdxTag& t : tags_) {
        if (!t.headerDirty) continue;
        file_->write(uint64_t(t.headerPage) * kPageSize, t.header.data(), kTagHeaderChanged);
        t.headerDirty = false;
    }
    if (pageCountDirty_) {
        uint8_t b[4];
        put32(b, pageCount_);
        file_->write(kOffPageCount, b, 4);
        put32(headerTail_, pageCount_);
        pageCountDirty_ = false;
    }
}

// Reads straight from the file, bypassing the node cache. The leftmost path fixes the leaf depth
// first. Then the interior nodes are walked depth first on an explicit stack, and leaf pages are
// queued and read in large runs.
void MdxFile::scan(int tagIndex,
                   const std::function<void(const uint8_t* key, uint32_t recno)>& fn) const {
    const MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    const std::string& p = path();
    const std::string where = "index " + t.name + " : ";
    const uint16_t il = t.itemLength;
    // One byte per block position. Any page reached twice is reported, which also ends cycles
    // among the pages reached through visit.
    std::vector<uint8_t> seen((pageCount_ - kHeaderPages) / blockPages_ + 1, 0);
    auto visit = [&](uint32_t page) {
        if (!validPage(page))
            throw Error::corrupt(p, where + "page " + std::to_string(page) + " hors du fichier");
        uint8_t& v = seen[(page - kHeaderPages) / blockPages_];
        if (v)
            throw Error::corrupt(p, where + "page " + std::to_string(page) + " atteinte deux fois");
        v = 1;
    };
    auto readNode = [&](uint32_t page, std::vector<uint8_t>& b) {
        b.resize(blockBytes_);
        file_->read(uint64_t(page) * kPageSize, b.data(), blockBytes_);
        return countOf(t, b.data(), page);
    };

    // The depth of the leaves, from the leftmost path.
    std::vector<uint8_t> b;
    int leafDepth = 1;
    // This path is not marked in seen, so kMaxDepth is what stops a cycle here.
    for (uint32_t page = t.root;; ++leafDepth) {
        if (leafDepth > kMaxDepth) throw Error::corrupt(p, where + "arbre trop profond");
        if (!validPage(page))
            throw Error::corrupt(p, where + "page " + std::to_string(page) + " hors du fichier");
        readNode(page, b);
        if (isLeaf(t, b.data())) break;
        page = get32(b.data() + kNodeEntries);
    }

    // Leaves are read in runs of consecutive blocks, in tree order.
    std::vector<uint32_t> pending;
    std::vector<uint8_t> run;
    // Each read covers at most 4 MiB: 4096 blocks of 1024 bytes.
    const size_t runBlocks = std::max<size_t>(1, (4u << 20) / blockBytes_);
    auto flush = [&]() {
        // Groups consecutive blocks into one read. With P = 2, pending pages 10, 12, 14, 20 give
        // one 3-block read at page 10, then a 1-block read at page 20.
        for (size_t i = 0; i < pending.size();) {
            size_t j = i + 1;
            while (j < pending.size() && j - i < runBlocks &&
                   pending[j] == pending[j - 1] + blockPages_)
                ++j;
            run.resize((j - i) * blockBytes_);
            file_->read(uint64_t(pending[i]) * kPageSize, run.data(), run.size());
            for (size_t k = i; k < j; ++k) {
                const uint8_t* leaf = run.data() + (k - i) * blockBytes_;
                uint32_t n = countOf(t, leaf, pending[k]);
                // Every queued page sits at the leaf depth found first, so a non-leaf here means
                // uneven depth.
                if (!isLeaf(t, leaf))
                    throw Error::corrupt(p, where + "feuilles à des profondeurs différentes");
                for (uint32_t e = 0; e < n; ++e) {
                    const uint8_t* en = entry(leaf, il, e);
                    fn(en + 4, get32(en));
                }
            }
            i = j;
        }
        pending.clear();
    };
    // A root that is a leaf is the whole tree.
    if (leafDepth == 1) {
        visit(t.root);
        pending.push_back(t.root);
        flush();
        return;
    }
    // Interior nodes depth first; the children of the lowest ones are leaves.
    struct Frame {
        uint32_t page;
        uint32_t next;
        uint32_t n;
        std::vector<uint8_t> block;
    };
    std::vector<Frame> stack;
    auto enter = [&](uint32_t page) {
        visit(page);
        Frame f{page, 0, 0, {}};
        f.n = readNode(page, f.block);
        if (isLeaf(t, f.block.data()))
            throw Error::corrupt(p, where + "feuilles à des profondeurs différentes");
        stack.push_back(std::move(f));
    };
    enter(t.root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        // next runs from 0 to n: the n entries plus the rightmost pointer. entry(block, il, n)
        // lands exactly on that pointer, giving n + 1 children.
        if (f.next > f.n) {
            stack.pop_back();
            continue;
        }
        uint32_t child = get32(entry(f.block.data(), il, f.next));
        ++f.next;
        // The children of the top frame are leaves when the stack is one short of the leaf depth.
        // For example, with leafDepth 3, the root's children (stack size 1) are entered and their
        // children (size 2) are queued.
        if (int(stack.size()) + 1 == leafDepth) {
            visit(child);
            pending.push_back(child);
            // Flushing in the middle bounds the queued pages while keeping tree order, since
            // queued pages are always read before later ones.
            if (pending.size() >= 4 * runBlocks) flush();
        } else {
            enter(child);
        }
    }
    flush();
}

// Writes the whole 16-byte stamp with the previous record count. The deleted-known byte is zero,
// so a crash leaves the deleted count unknown.
void MdxFile::beginWrite() {
    if (stamp_ == Stamp::Writing) return;
    uint8_t s[kStampSize] = {};
    std::memcpy(s, kStampMagic, 4);
    s[kOffStampState - kOffStamp] = kStampWriting;
    put32(s + (kOffStampRecords - kOffStamp), stampRecords_);
    file_->write(kOffStamp, s, sizeof s);
    stamp_ = Stamp::Writing;
}

// Taken from headerTail_, so it reflects the last endWrite without rereading the file.
Date MdxFile::updated() const {
    const uint8_t* d = headerTail_ + (kOffUpdated - kOffPageCount);
    return Date{d[0] + 1900, d[1], d[2]};
}

void MdxFile::endWrite(uint32_t recordCount, uint32_t deleted) {
    // Otherwise flush would write the page count separately; here it goes out within the single
    // 32-byte write below.
    pageCountDirty_ = false;  // written below with the stamp
    flush();
    // Bytes 32-63: page count, free list (kept), blocks available, date, stamp.
    uint8_t* b = headerTail_;
    put32(b, pageCount_);
    putDate(b + (kOffUpdated - kOffPageCount), Date::today());
    uint8_t* s = b + (kOffStamp - kOffPageCount);
    // Zeroing first leaves the deleted-known byte at 0 when deleted is kUnknown.
    std::memset(s, 0, kStampSize);
    std::memcpy(s, kStampMagic, 4);
    s[kOffStampState - kOffStamp] = kStampClean;
    put32(s + (kOffStampRecords - kOffStamp), recordCount);
    if (deleted != kUnknown) {
        s[kOffStampDeletedKnown - kOffStamp] = 1;
        put32(s + (kOffStampDeleted - kOffStamp), deleted);
    }
    file_->write(kOffPageCount, b, sizeof headerTail_);
    stamp_ = Stamp::Clean;
    stampRecords_ = recordCount;
    stampDeleted_ = deleted;
}

}  // namespace dbase
