#include "database/dbase/MdxFile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxFormat.h"

namespace dbase {

using dbf::get16;
using dbf::get32;
using dbf::put16;
using dbf::put32;
using namespace mdx;

namespace {

constexpr size_t kCacheLimit = 16384;  // nodes kept between operations
// The part of a tag header that writes change: root, page count, counter,
// held-keys flag, leftmost and rightmost leaves.
constexpr size_t kTagHeaderChanged = 256;

void putDate(uint8_t* p, const Date& d) {
    p[0] = static_cast<uint8_t>(d.year - 1900);
    p[1] = static_cast<uint8_t>(d.month);
    p[2] = static_cast<uint8_t>(d.day);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string cString(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Entry helpers over a node block.
inline uint8_t* entry(uint8_t* b, uint16_t item, uint32_t i) {
    return b + kNodeEntries + size_t(i) * item;
}
inline const uint8_t* entry(const uint8_t* b, uint16_t item, uint32_t i) {
    return b + kNodeEntries + size_t(i) * item;
}

// Writes n items and the rightmost pointer into a fresh block.
void fillNode(std::vector<uint8_t>& block, const uint8_t* items, uint32_t n, uint16_t item,
              uint32_t extra) {
    std::fill(block.begin(), block.end(), 0);
    put32(block.data(), n);
    if (n) std::memcpy(block.data() + kNodeEntries, items, size_t(n) * item);
    size_t off = kNodeEntries + size_t(n) * item;
    if (off + 4 <= block.size()) put32(block.data() + off, extra);
}

}  // namespace

struct MdxFile::Path {
    struct Level {
        uint32_t page;
        uint32_t idx;  // child taken; == entry count for the rightmost pointer
    };
    std::vector<Level> levels;  // interior nodes, root first
    uint32_t leaf = 0;
};

MdxFile::~MdxFile() = default;

const std::string& MdxFile::path() const {
    return file_->path();
}
bool MdxFile::writable() const {
    return file_->writable();
}

std::unique_ptr<MdxFile> MdxFile::open(Env& env, const std::string& path, Access access) {
    std::unique_ptr<MdxFile> m(new MdxFile);
    m->file_ = env.open(path, access);
    m->parseHeader();
    return m;
}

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
    std::memcpy(headerTail_, &h[kOffPageCount], sizeof headerTail_);
    if (std::memcmp(&h[kOffStamp], kStampMagic, 4) == 0) {
        stamp_ = h[kOffStampState] == kStampClean ? Stamp::Clean : Stamp::Writing;
        stampRecords_ = get32(&h[kOffStampRecords]);
    } else {
        stamp_ = Stamp::None;
        stampRecords_ = 0;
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
        if (t.hasFilter && blockBytes_ >= uint32_t(kTagFilter + kTagFilterSize))
            t.filter = cString(th + kTagFilter, kTagFilterSize);
        char entryType = static_cast<char>(e[kEntKeyType]);
        if (t.keyType != 'C' && t.keyType != 'N' && t.keyType != 'D')
            throw Error::corrupt(p, where + "type de clé inconnu");
        if (entryType != t.keyType && entryType != 0)
            throw Error::corrupt(p, where + "type de clé incohérent");
        bool lengthOk = t.keyType == 'C'   ? t.keyLength >= 1 && t.keyLength <= kMaxCharKey
                        : t.keyType == 'N' ? t.keyLength == kNumericKeyLength
                                           : t.keyLength == kDateKeyLength;
        if (!lengthOk) throw Error::corrupt(p, where + "longueur de clé invalide");
        if (t.itemLength < t.keyLength + 4 || t.itemLength % 4 != 0 || t.itemLength > 512)
            throw Error::corrupt(p, where + "longueur d'entrée invalide");
        if (t.maxKeys < 2 || kNodeEntries + uint32_t(t.maxKeys) * t.itemLength > blockBytes_)
            throw Error::corrupt(p, where + "capacité des nœuds invalide");
        if (t.expression.empty()) throw Error::corrupt(p, where + "expression de clé vide");
        if (!validPage(t.root) || t.root == t.headerPage)
            throw Error::corrupt(p, where + "racine hors du fichier");
        t.capacity = std::min<uint16_t>(t.maxKeys, maxKeysFor(blockBytes_, t.itemLength));
        tags_.push_back(std::move(t));
    }
}

int MdxFile::findTag(std::string_view name) const {
    for (size_t i = 0; i < tags_.size(); ++i) {
        const std::string& n = tags_[i].name;
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool MdxFile::validPage(uint32_t page) const {
    return page >= kHeaderPages && (page - kHeaderPages) % blockPages_ == 0 &&
           uint64_t(page) + blockPages_ <= pageCount_;
}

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

void MdxFile::storeNode(uint32_t page, const std::vector<uint8_t>& block) {
    file_->write(uint64_t(page) * kPageSize, block.data(), blockBytes_);
    cache_[page] = block;
}

// Called at the start of every operation on the trees.
void MdxFile::trimCache() {
    if (cache_.size() > kCacheLimit) cache_.clear();
    leafSteps_ = 0;
}

uint32_t MdxFile::allocate(MdxTag& t) {
    uint32_t page = pageCount_;
    if (uint64_t(page) + blockPages_ > 0xFFFFFFF0ull)
        throw Error::invalid("Fichier " + path() + " : index trop grand");
    pageCount_ += blockPages_;
    pageCountDirty_ = true;
    put32(t.header.data() + kTagPages, get32(t.header.data() + kTagPages) + blockPages_);
    return page;
}

bool MdxFile::isLeaf(const MdxTag& t, const uint8_t* b) const {
    uint32_t n = get32(b);
    size_t off = kNodeEntries + size_t(n) * t.itemLength;
    if (off + 4 > blockBytes_) return true;
    return get32(b + off) == 0;
}

uint32_t MdxFile::countOf(const MdxTag& t, const uint8_t* b, uint32_t page) const {
    uint32_t n = get32(b);
    uint32_t fit = (blockBytes_ - kNodeEntries) / t.itemLength;
    if (n > t.maxKeys || n > fit)
        throw Error::corrupt(path(), "index " + t.name + " : nœud " + std::to_string(page) +
                                         " avec un nombre d'entrées invalide");
    return n;
}

void MdxFile::descend(const MdxTag& t, const uint8_t* key, Path& path) {
    KeyOrder ord = t.order();
    path.levels.clear();
    uint32_t page = t.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth)
            throw Error::corrupt(this->path(), "index " + t.name + " : arbre trop profond");
        const uint8_t* b = load(page).data();
        uint32_t n = countOf(t, b, page);
        if (isLeaf(t, b)) {
            path.leaf = page;
            return;
        }
        uint32_t i = 0;
        if (key) {
            // first entry whose key is not below the searched key
            uint32_t lo = 0, hi = n;
            while (lo < hi) {
                uint32_t mid = (lo + hi) / 2;
                if (ord.keys(entry(b, t.itemLength, mid) + 4, key) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            i = lo;
        }
        uint32_t child =
            i < n ? get32(entry(b, t.itemLength, i)) : get32(entry(b, t.itemLength, n));
        path.levels.push_back({page, i});
        page = child;
    }
}

bool MdxFile::nextLeaf(const MdxTag& t, Path& path) {
    // A sound tree has no more leaves than the file has blocks; a damaged
    // one whose pointers meet again is not followed forever.
    if (++leafSteps_ > (pageCount_ - kHeaderPages) / blockPages_)
        throw Error::corrupt(this->path(), "index " + t.name + " : pointeurs de l'arbre en boucle");
    while (!path.levels.empty()) {
        Path::Level& top = path.levels.back();
        const uint8_t* b = load(top.page).data();
        uint32_t n = countOf(t, b, top.page);
        if (top.idx < n) {
            ++top.idx;
            uint32_t page = get32(entry(b, t.itemLength, top.idx));
            for (;;) {
                if (path.levels.size() > size_t(kMaxDepth))
                    throw Error::corrupt(this->path(), "index " + t.name + " : arbre trop profond");
                const uint8_t* c = load(page).data();
                uint32_t cn = countOf(t, c, page);
                if (isLeaf(t, c)) {
                    path.leaf = page;
                    return true;
                }
                path.levels.push_back({page, 0});
                page = get32(entry(c, t.itemLength, cn > 0 ? 0 : cn));
            }
        }
        path.levels.pop_back();
    }
    return false;
}

void MdxFile::insert(int tagIndex, const uint8_t* key, uint32_t recno) {
    trimCache();
    MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    KeyOrder ord = t.order();
    const uint16_t item = t.itemLength;
    auto upperBound = [&](const uint8_t* b, uint32_t n) {
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            const uint8_t* e = entry(b, item, mid);
            if (ord.entries(e + 4, get32(e), key, recno) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };

    Path path;
    descend(t, key, path);
    Path chosen = path;
    uint32_t pos;
    {
        const uint8_t* b = load(path.leaf).data();
        uint32_t n = countOf(t, b, path.leaf);
        pos = upperBound(b, n);
        if (pos == n) {
            // Every entry of this leaf comes first: the place may be further
            // on, among entries with the same key and lower record numbers.
            Path cur = path;
            bool lastNonEmpty = n > 0;
            while (nextLeaf(t, cur)) {
                const uint8_t* c = load(cur.leaf).data();
                uint32_t cn = countOf(t, c, cur.leaf);
                if (cn == 0) continue;
                uint32_t p = upperBound(c, cn);
                if (p == 0) break;
                chosen = cur;
                pos = p;
                lastNonEmpty = true;
                if (p < cn) break;
            }
            (void)lastNonEmpty;
            if (chosen.leaf == path.leaf) pos = n;
        }
    }
    std::vector<uint8_t> it(item, 0);
    put32(it.data(), recno);
    std::memcpy(it.data() + 4, key, t.keyLength);
    size_t before = pageCount_;
    uint32_t oldRoot = t.root;
    insertAt(t, chosen, chosen.levels.size(), pos, it.data());
    finishTag(t, pageCount_ != before || t.root != oldRoot);
}

// Inserts item at pos of the node at the given level of path (the leaf when
// level == path.levels.size()), splitting it, and its ancestors, when full.
void MdxFile::insertAt(MdxTag& t, Path& path, size_t level, uint32_t pos, const uint8_t* item) {
    const uint16_t il = t.itemLength;
    const bool leaf = level == path.levels.size();
    const uint32_t page = leaf ? path.leaf : path.levels[level].page;
    std::vector<uint8_t> block = load(page);
    uint32_t n = countOf(t, block.data(), page);
    uint32_t extra = 0;
    if (!leaf) extra = get32(entry(block.data(), il, n));
    // Pending edit of this node made by a child split (see below).
    std::vector<uint8_t> items(size_t(n + 1) * il);
    std::memcpy(items.data(), block.data() + kNodeEntries, size_t(pos) * il);
    std::memcpy(items.data() + size_t(pos) * il, item, il);
    std::memcpy(items.data() + size_t(pos + 1) * il, block.data() + kNodeEntries + size_t(pos) * il,
                size_t(n - pos) * il);
    uint32_t total = n + 1;
    if (total <= t.capacity) {
        fillNode(block, items.data(), total, il, extra);
        storeNode(page, block);
        return;
    }

    // Split: the left part stays on this page, the right part moves to a
    // new block, and the parent gets an entry for the left part.
    uint32_t leftCount, rightStart;
    uint32_t leftExtra = 0;
    std::vector<uint8_t> sep(t.keyLength);
    if (leaf) {
        bool rightmost = true, leftmost = true;
        for (const auto& l : path.levels) {
            const uint8_t* b = load(l.page).data();
            if (l.idx != get32(b)) rightmost = false;
            if (l.idx != 0) leftmost = false;
        }
        leftCount = total / 2;
        if (rightmost && pos == n) leftCount = n;  // appending in order: keep nodes full
        if (leftmost && pos == 0) leftCount = 1;
        rightStart = leftCount;
        std::memcpy(sep.data(), items.data() + size_t(leftCount - 1) * il + 4, t.keyLength);
    } else {
        uint32_t h = total / 2;
        leftCount = h;
        leftExtra = get32(items.data() + size_t(h) * il);
        std::memcpy(sep.data(), items.data() + size_t(h) * il + 4, t.keyLength);
        rightStart = h + 1;
    }
    uint32_t newPage = allocate(t);
    std::vector<uint8_t> right(blockBytes_);
    fillNode(right, items.data() + size_t(rightStart) * il, total - rightStart, il,
             leaf ? 0 : extra);
    storeNode(newPage, right);
    fillNode(block, items.data(), leftCount, il, leaf ? 0 : leftExtra);
    storeNode(page, block);

    std::vector<uint8_t> up(il, 0);
    if (level == 0) {
        // The root split: a new root over the two halves.
        uint32_t rootPage = allocate(t);
        put32(up.data(), page);
        std::memcpy(up.data() + 4, sep.data(), t.keyLength);
        std::vector<uint8_t> root(blockBytes_);
        fillNode(root, up.data(), 1, il, newPage);
        storeNode(rootPage, root);
        t.root = rootPage;
        return;
    }
    // In the parent, the pointer that led here now leads to the right part
    // (keeping its upper bound), and a new entry (this page, separator) goes
    // just before it.
    Path::Level& parent = path.levels[level - 1];
    std::vector<uint8_t> pb = load(parent.page);
    uint32_t pn = countOf(t, pb.data(), parent.page);
    uint32_t i = parent.idx;
    if (i > pn) throw Error::corrupt(file_->path(), "index " + t.name + " : chemin invalide");
    put32(entry(pb.data(), il, i), newPage);  // entry i's pointer, or the rightmost pointer
    cache_[parent.page] = pb;                 // written with the insertion below
    put32(up.data(), page);
    std::memcpy(up.data() + 4, sep.data(), t.keyLength);
    insertAt(t, path, level - 1, i, up.data());
}

bool MdxFile::erase(int tagIndex, const uint8_t* key, uint32_t recno) {
    trimCache();
    MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    KeyOrder ord = t.order();
    const uint16_t il = t.itemLength;
    Path path;
    descend(t, key, path);
    uint32_t pos = 0;
    bool found = false;
    for (;;) {
        const uint8_t* b = load(path.leaf).data();
        uint32_t n = countOf(t, b, path.leaf);
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            const uint8_t* e = entry(b, il, mid);
            if (ord.entries(e + 4, get32(e), key, recno) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < n) {
            const uint8_t* e = entry(b, il, lo);
            found = ord.entries(e + 4, get32(e), key, recno) == 0;
            pos = lo;
            break;
        }
        if (!nextLeaf(t, path)) break;
    }
    if (!found) return false;

    std::vector<uint8_t> block = load(path.leaf);
    uint32_t n = get32(block.data());
    std::vector<uint8_t> items(block.begin() + kNodeEntries,
                               block.begin() + kNodeEntries + long(n) * il);
    items.erase(items.begin() + long(pos) * il, items.begin() + long(pos + 1) * il);
    fillNode(block, items.data(), n - 1, il, 0);
    storeNode(path.leaf, block);
    size_t before = pageCount_;
    uint32_t oldRoot = t.root;
    bool structural = false;
    if (!path.levels.empty()) {
        if (n - 1 == 0) {
            removeChild(t, path, path.levels.size() - 1);
            structural = true;
        } else if (n - 1 < t.capacity / 3u) {
            mergeLeaf(t, path);
            structural = true;
        }
        collapseRoot(t);
    }
    finishTag(t, structural || pageCount_ != before || t.root != oldRoot);
    return true;
}

// Removes the child taken at the given level from its node; a node left
// without children is removed from its own parent in turn.
void MdxFile::removeChild(MdxTag& t, Path& path, size_t level) {
    const uint16_t il = t.itemLength;
    Path::Level& l = path.levels[level];
    std::vector<uint8_t> block = load(l.page);
    uint32_t n = countOf(t, block.data(), l.page);
    uint32_t extra = get32(entry(block.data(), il, n));
    std::vector<uint8_t> items(block.begin() + kNodeEntries,
                               block.begin() + kNodeEntries + long(n) * il);
    uint32_t i = l.idx;
    if (i < n) {
        items.erase(items.begin() + long(i) * il, items.begin() + long(i + 1) * il);
    } else if (n > 0) {
        extra = get32(items.data() + size_t(n - 1) * il);
        items.resize(size_t(n - 1) * il);
    } else {
        // No child left.
        if (level == 0) {
            fillNode(block, nullptr, 0, il, 0);  // the root becomes an empty leaf
            storeNode(l.page, block);
        } else {
            removeChild(t, path, level - 1);
        }
        return;
    }
    fillNode(block, items.data(), n - 1, il, extra);
    storeNode(l.page, block);
}

// Merges the leaf of path, which has few entries left, into a sibling under
// the same parent when both fit in one node.
void MdxFile::mergeLeaf(MdxTag& t, Path& path) {
    const uint16_t il = t.itemLength;
    Path::Level& parent = path.levels.back();
    const uint8_t* pb = load(parent.page).data();
    uint32_t pn = countOf(t, pb, parent.page);
    uint32_t i = parent.idx;
    auto child = [&](uint32_t k) { return get32(entry(pb, il, k)); };  // k == pn: rightmost
    std::vector<uint8_t> leaf = load(path.leaf);
    uint32_t nl = get32(leaf.data());

    if (i < pn) {
        uint32_t rpage = child(i + 1);
        std::vector<uint8_t> right = load(rpage);
        uint32_t nr = countOf(t, right.data(), rpage);
        if (isLeaf(t, right.data()) && nl + nr <= t.capacity) {
            std::vector<uint8_t> items(size_t(nl + nr) * il);
            std::memcpy(items.data(), leaf.data() + kNodeEntries, size_t(nl) * il);
            std::memcpy(items.data() + size_t(nl) * il, right.data() + kNodeEntries,
                        size_t(nr) * il);
            fillNode(right, items.data(), nl + nr, il, 0);
            storeNode(rpage, right);
            removeChild(t, path, path.levels.size() - 1);  // drops entry i
            return;
        }
    }
    if (i > 0) {
        uint32_t lpage = child(i - 1);
        std::vector<uint8_t> left = load(lpage);
        uint32_t nf = countOf(t, left.data(), lpage);
        if (isLeaf(t, left.data()) && nf + nl <= t.capacity) {
            std::vector<uint8_t> items(size_t(nf + nl) * il);
            std::memcpy(items.data(), left.data() + kNodeEntries, size_t(nf) * il);
            std::memcpy(items.data() + size_t(nf) * il, leaf.data() + kNodeEntries,
                        size_t(nl) * il);
            fillNode(left, items.data(), nf + nl, il, 0);
            storeNode(lpage, left);
            // The pointer that led to this leaf now leads to the merged left
            // leaf (keeping the larger bound); the left leaf's entry goes.
            std::vector<uint8_t> p = load(parent.page);
            put32(entry(p.data(), il, i), lpage);
            cache_[parent.page] = p;
            parent.idx = i - 1;
            removeChild(t, path, path.levels.size() - 1);
        }
    }
}

void MdxFile::collapseRoot(MdxTag& t) {
    for (int guard = 0; guard < kMaxDepth; ++guard) {
        const uint8_t* b = load(t.root).data();
        uint32_t n = countOf(t, b, t.root);
        if (n != 0 || isLeaf(t, b)) return;
        t.root = get32(b + kNodeEntries);
    }
}

uint32_t MdxFile::edgeLeaf(const MdxTag& t, bool last) {
    uint32_t page = t.root;
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        const uint8_t* b = load(page).data();
        uint32_t n = countOf(t, b, page);
        if (isLeaf(t, b)) return page;
        page = get32(entry(b, t.itemLength, last ? n : (n > 0 ? 0 : n)));
    }
    throw Error::corrupt(path(), "index " + t.name + " : arbre trop profond");
}

void MdxFile::finishTag(MdxTag& t, bool structural) {
    uint8_t* h = t.header.data();
    put32(h + kTagRoot, t.root);
    h[kTagCounter] = static_cast<uint8_t>(h[kTagCounter] + 1);
    h[kTagHeldKeys] = 1;
    if (structural && (get32(h + kTagFirstLeaf) != 0 || get32(h + kTagLastLeaf) != 0)) {
        put32(h + kTagFirstLeaf, edgeLeaf(t, false));
        put32(h + kTagLastLeaf, edgeLeaf(t, true));
    }
    t.headerDirty = true;
}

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

uint32_t MdxFile::findFirst(int tagIndex, const uint8_t* key) {
    trimCache();
    MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    KeyOrder ord = t.order();
    Path path;
    descend(t, key, path);
    for (;;) {
        const uint8_t* b = load(path.leaf).data();
        uint32_t n = countOf(t, b, path.leaf);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = entry(b, t.itemLength, i);
            int c = ord.keys(e + 4, key);
            if (c == 0) return get32(e);
            if (c > 0) return 0;
        }
        if (!nextLeaf(t, path)) return 0;
    }
}

bool MdxFile::firstKey(int tagIndex, uint8_t* key) {
    trimCache();
    MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    Path path;
    descend(t, nullptr, path);
    for (;;) {
        const uint8_t* b = load(path.leaf).data();
        if (countOf(t, b, path.leaf) > 0) {
            std::memcpy(key, b + kNodeEntries + 4, t.keyLength);
            return true;
        }
        if (!nextLeaf(t, path)) return false;
    }
}

bool MdxFile::lastKey(int tagIndex, uint8_t* key) {
    trimCache();
    MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    uint32_t page = edgeLeaf(t, true);
    const uint8_t* b = load(page).data();
    uint32_t n = countOf(t, b, page);
    if (n == 0) return false;
    std::memcpy(key, entry(b, t.itemLength, n - 1) + 4, t.keyLength);
    return true;
}

void MdxFile::scan(int tagIndex,
                   const std::function<void(const uint8_t* key, uint32_t recno)>& fn) const {
    const MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    const std::string& p = path();
    const std::string where = "index " + t.name + " : ";
    const uint16_t il = t.itemLength;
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
    const size_t runBlocks = std::max<size_t>(1, (4u << 20) / blockBytes_);
    auto flush = [&]() {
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
        if (f.next > f.n) {
            stack.pop_back();
            continue;
        }
        uint32_t child = get32(entry(f.block.data(), il, f.next));
        ++f.next;
        if (int(stack.size()) + 1 == leafDepth) {
            visit(child);
            pending.push_back(child);
            if (pending.size() >= 4 * runBlocks) flush();
        } else {
            enter(child);
        }
    }
    flush();
}

void MdxFile::beginWrite() {
    if (stamp_ == Stamp::Writing) return;
    uint8_t s[kStampSize] = {};
    std::memcpy(s, kStampMagic, 4);
    s[kOffStampState - kOffStamp] = kStampWriting;
    put32(s + (kOffStampRecords - kOffStamp), stampRecords_);
    file_->write(kOffStamp, s, sizeof s);
    stamp_ = Stamp::Writing;
}

void MdxFile::endWrite(uint32_t recordCount) {
    pageCountDirty_ = false;  // written below with the stamp
    flush();
    // Bytes 32-63: page count, free list (kept), blocks available, date, stamp.
    uint8_t* b = headerTail_;
    put32(b, pageCount_);
    putDate(b + (kOffUpdated - kOffPageCount), Date::today());
    uint8_t* s = b + (kOffStamp - kOffPageCount);
    std::memset(s, 0, kStampSize);
    std::memcpy(s, kStampMagic, 4);
    s[kOffStampState - kOffStamp] = kStampClean;
    put32(s + (kOffStampRecords - kOffStamp), recordCount);
    file_->write(kOffPageCount, b, sizeof headerTail_);
    stamp_ = Stamp::Clean;
    stampRecords_ = recordCount;
}

void MdxFile::clearAll(const std::string& baseName, uint32_t recordCount) {
    std::vector<MdxBuildTag> defs;
    for (const MdxTag& t : tags_) {
        MdxBuildTag d;
        d.name = t.name;
        d.expression = t.expression;
        d.descending = t.descending;
        d.unique = t.unique;
        d.keyType = t.keyType;
        d.keyLength = t.keyLength;
        defs.push_back(d);
    }
    build(*file_, baseName, languageId_, defs, recordCount);
    parseHeader();
}

// ---- bulk build -----------------------------------------------------------

namespace {

// Blocks written in order from a starting page, flushed in large pieces.
class BlockWriter {
  public:
    BlockWriter(File& f, uint32_t blockBytes, uint32_t firstPage)
        : f_(f), blockBytes_(blockBytes), next_(firstPage), flushPage_(firstPage) {}
    uint32_t nextPage() const { return next_; }
    uint8_t* add() {
        if (buf_.size() >= kFlushBytes) flush();
        buf_.resize(buf_.size() + blockBytes_, 0);
        next_ += blockBytes_ / kPageSize;
        return buf_.data() + buf_.size() - blockBytes_;
    }
    void flush() {
        if (!buf_.empty()) f_.write(uint64_t(flushPage_) * kPageSize, buf_.data(), buf_.size());
        flushPage_ = next_;
        buf_.clear();
    }

  private:
    static constexpr size_t kFlushBytes = 8u << 20;
    File& f_;
    uint32_t blockBytes_;
    uint32_t next_;
    uint32_t flushPage_;
    std::vector<uint8_t> buf_;
};

}  // namespace

void MdxFile::build(File& file, const std::string& baseName, uint8_t languageId,
                    const std::vector<MdxBuildTag>& tags, uint32_t recordCount) {
    if (tags.size() > size_t(kMaxTags))
        throw Error::invalid("Fichier " + file.path() + " : trop d'index");
    const uint32_t blockPages = kDefaultBlockPages;
    const uint32_t blockBytes = blockPages * kPageSize;
    const Date today = Date::today();
    std::vector<uint8_t> header(kHeaderBytes, 0);
    header[kOffVersion] = kVersion;
    putDate(&header[kOffCreated], today);
    std::string name = upper(baseName).substr(0, kNameSize);
    std::memcpy(&header[kOffName], name.data(), name.size());
    put16(&header[kOffBlockPages], static_cast<uint16_t>(blockPages));
    put16(&header[kOffBlockBytes], static_cast<uint16_t>(blockBytes));
    header[kOffProduction] = 1;
    header[kOffSlots] = kSlots;
    header[kOffEntryLength] = kEntryLength;
    put16(&header[kOffTagsInUse], static_cast<uint16_t>(tags.size()));
    header[kOffLanguage] = languageId;
    putDate(&header[kOffUpdated], today);
    header[kOffAlwaysOne] = 1;
    std::memcpy(&header[kOffStamp], kStampMagic, 4);
    header[kOffStampState] = kStampClean;
    put32(&header[kOffStampRecords], recordCount);

    BlockWriter w(file, blockBytes, kHeaderPages);
    for (size_t ti = 0; ti < tags.size(); ++ti) {
        const MdxBuildTag& d = tags[ti];
        std::string tagName = upper(d.name);
        if (tagName.empty() || tagName.size() > size_t(kMaxTagName))
            throw Error::invalid("Nom d'index invalide '" + d.name + "'");
        if (d.expression.size() >= size_t(kTagExpressionSize))
            throw Error::invalid("Expression de l'index " + d.name + " trop longue");
        const uint16_t il = itemLengthFor(d.keyLength);
        const uint16_t cap = maxKeysFor(blockBytes, il);
        const uint32_t headerPage = w.nextPage();
        w.add();  // the tag header, filled in below once the root is known
        uint32_t blocks = 0;

        // Leaves, in order.
        std::vector<uint32_t> pages;
        std::vector<uint8_t> lastKeys;
        size_t leaves = d.count == 0 ? 1 : (d.count + cap - 1) / cap;
        for (size_t l = 0; l < leaves; ++l) {
            size_t from = l * cap, to = std::min(d.count, from + cap);
            pages.push_back(w.nextPage());
            uint8_t* b = w.add();
            ++blocks;
            put32(b, static_cast<uint32_t>(to - from));
            for (size_t k = from; k < to; ++k) {
                uint8_t* e = b + kNodeEntries + (k - from) * il;
                put32(e, d.recnos[k]);
                std::memcpy(e + 4, d.keys + k * d.keyLength, d.keyLength);
            }
            if (to > from)
                lastKeys.insert(lastKeys.end(), d.keys + (to - 1) * d.keyLength,
                                d.keys + to * d.keyLength);
            else
                lastKeys.resize(lastKeys.size() + d.keyLength, ' ');
        }
        const uint32_t firstLeaf = pages.front(), lastLeaf = pages.back();
        // Interior levels: each node takes up to cap + 1 children.
        while (pages.size() > 1) {
            std::vector<uint32_t> upPages;
            std::vector<uint8_t> upKeys;
            size_t c = pages.size();
            size_t nodes = (c + cap) / (cap + 1);
            size_t per = c / nodes, rest = c % nodes;
            size_t k = 0;
            for (size_t nidx = 0; nidx < nodes; ++nidx) {
                size_t kids = per + (nidx < rest ? 1 : 0);
                upPages.push_back(w.nextPage());
                uint8_t* b = w.add();
                ++blocks;
                put32(b, static_cast<uint32_t>(kids - 1));
                for (size_t j = 0; j + 1 < kids; ++j) {
                    uint8_t* e = b + kNodeEntries + j * il;
                    put32(e, pages[k + j]);
                    std::memcpy(e + 4, &lastKeys[(k + j) * d.keyLength], d.keyLength);
                }
                put32(b + kNodeEntries + (kids - 1) * il, pages[k + kids - 1]);
                upKeys.insert(upKeys.end(), lastKeys.begin() + long((k + kids - 1) * d.keyLength),
                              lastKeys.begin() + long((k + kids) * d.keyLength));
                k += kids;
            }
            pages.swap(upPages);
            lastKeys.swap(upKeys);
        }
        w.flush();

        std::vector<uint8_t> th(blockBytes, 0);
        put32(&th[kTagRoot], pages.front());
        put32(&th[kTagPages], (blocks + 1) * blockPages);
        th[kTagFlags] = static_cast<uint8_t>(kFlagAlways | (d.descending ? kFlagDescending : 0) |
                                             (d.unique ? kFlagUnique : 0));
        th[kTagKeyType] = static_cast<uint8_t>(d.keyType);
        put16(&th[kTagKeyLength], d.keyLength);
        put16(&th[kTagMaxKeys], cap);
        put16(&th[kTagSecondaryType], d.keyType == 'D' ? 1 : 0);
        put16(&th[kTagItemLength], il);
        th[kTagCounter] = 1;
        th[kTagUnique] = d.unique ? 1 : 0;
        std::memcpy(&th[kTagExpression], d.expression.data(), d.expression.size());
        th[kTagHeldKeys] = d.count > 0 ? 1 : 0;
        put32(&th[kTagFirstLeaf], firstLeaf);
        put32(&th[kTagLastLeaf], lastLeaf);
        putDate(&th[257], today);
        file.write(uint64_t(headerPage) * kPageSize, th.data(), th.size());

        uint8_t* e = &header[kOffTagTable + kEntryLength * ti];
        put32(e + kEntHeaderPage, headerPage);
        std::memcpy(e + kEntName, tagName.data(), tagName.size());
        e[kEntKeyFormat] = 0x10;
        e[kEntAlwaysTwo] = 2;
        e[kEntKeyType] = static_cast<uint8_t>(d.keyType);
    }
    // The tag-name search tree: entries inserted in table order.
    for (size_t i = 1; i < tags.size(); ++i) {
        const char* nm =
            reinterpret_cast<const char*>(&header[kOffTagTable + kEntryLength * i + kEntName]);
        size_t node = 0;
        for (;;) {
            uint8_t* ne = &header[kOffTagTable + kEntryLength * node];
            bool left =
                std::strncmp(nm, reinterpret_cast<const char*>(ne + kEntName), kEntNameSize) < 0;
            uint8_t& slot = ne[left ? kEntLeft : kEntRight];
            if (slot == 0) {
                slot = static_cast<uint8_t>(i + 1);
                header[kOffTagTable + kEntryLength * i + kEntParent] =
                    static_cast<uint8_t>(node + 1);
                break;
            }
            node = slot - 1u;
        }
    }
    const uint32_t pageCount = w.nextPage();
    put32(&header[kOffPageCount], pageCount);
    // The header last: until it is written, the file is not a valid index
    // (a new file) or still carries the mark of a write under way.
    file.truncate(uint64_t(pageCount) * kPageSize);
    file.write(0, header.data(), header.size());
}

}  // namespace dbase
