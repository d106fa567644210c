// MdxFile: insertion and erasure in a tag's B-tree, with node splits,
// removal of emptied nodes and merges of small leaves (see MdxFile.h).
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "database/dbase/Dates.h"
#include "database/dbase/DbfFormat.h"
#include "database/dbase/Error.h"
#include "database/dbase/MdxFile.h"
#include "database/dbase/MdxFormat.h"
#include "database/dbase/MdxNode.h"

namespace dbase {

using dbf::get16;
using dbf::get32;
using dbf::put16;
using dbf::put32;
using namespace mdx;

struct MdxFile::Path {
    struct Level {
        uint32_t page;
        uint32_t idx;  // child taken; == entry count for the rightmost pointer
    };
    std::vector<Level> levels;  // interior nodes, root first
    uint32_t leaf = 0;
};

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

void MdxFile::descendEdge(const MdxTag& t, uint32_t page, Path& path, bool last) {
    for (;;) {
        if (path.levels.size() > size_t(kMaxDepth))
            throw Error::corrupt(this->path(), "index " + t.name + " : arbre trop profond");
        const uint8_t* c = load(page).data();
        const uint32_t cn = countOf(t, c, page);
        if (isLeaf(t, c)) {
            path.leaf = page;
            return;
        }
        const uint32_t idx = last || cn == 0 ? cn : 0;
        path.levels.push_back({page, idx});
        page = get32(entry(c, t.itemLength, idx));
    }
}

bool MdxFile::priorLeaf(const MdxTag& t, Path& path) {
    if (++leafSteps_ > (pageCount_ - kHeaderPages) / blockPages_)
        throw Error::corrupt(this->path(), "index " + t.name + " : pointeurs de l'arbre en boucle");
    while (!path.levels.empty()) {
        Path::Level& top = path.levels.back();
        if (top.idx > 0) {
            --top.idx;
            const uint32_t page = get32(entry(load(top.page).data(), t.itemLength, top.idx));
            descendEdge(t, page, path, true);
            return true;
        }
        path.levels.pop_back();
    }
    return false;
}

void MdxFile::scanBefore(int tagIndex, const uint8_t* key, uint32_t recno,
                         const std::function<bool(const uint8_t* key, uint32_t recno)>& fn) {
    trimCache();
    const MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    const KeyOrder ord = t.order();
    const uint16_t il = t.itemLength;
    Path path;
    // The leaf holding the first entry not before (key, recno): equal keys
    // may span leaves after the first one holding the key.
    std::vector<uint8_t> b;
    uint32_t n = 0, i = 0;
    if (!key) {
        descendEdge(t, t.root, path, true);
        b = load(path.leaf);
        i = countOf(t, b.data(), path.leaf);
    } else {
        descend(t, key, path);
        for (;;) {
            b = load(path.leaf);
            n = countOf(t, b.data(), path.leaf);
            uint32_t lo = 0, hi = n;
            while (lo < hi) {
                const uint32_t mid = (lo + hi) / 2;
                const uint8_t* e = entry(b.data(), il, mid);
                if (ord.entries(e + 4, get32(e), key, recno) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            i = lo;
            // Past the last leaf, the path stays on it.
            Path ahead = path;
            if (i < n || !nextLeaf(t, ahead)) break;
            path = std::move(ahead);
        }
    }
    for (;;) {
        // The leaf is a copy: fn may make the cache forget it.
        while (i > 0) {
            const uint8_t* e = entry(b.data(), il, --i);
            if (!fn(e + 4, get32(e))) return;
        }
        if (!priorLeaf(t, path)) return;
        b = load(path.leaf);
        i = countOf(t, b.data(), path.leaf);
    }
}

void MdxFile::scanAfter(int tagIndex, const uint8_t* key, uint32_t recno,
                        const std::function<bool(const uint8_t* key, uint32_t recno)>& fn) {
    trimCache();
    const MdxTag& t = tags_.at(static_cast<size_t>(tagIndex));
    const KeyOrder ord = t.order();
    const uint16_t il = t.itemLength;
    Path path;
    descend(t, key, path);
    // Equal keys may span leaves before the one holding (key, recno): skip
    // entries up to it, leaf after leaf.
    bool skipping = key != nullptr;
    do {
        // The leaf is copied: fn may make the cache forget it.
        const std::vector<uint8_t> b = load(path.leaf);
        const uint32_t n = countOf(t, b.data(), path.leaf);
        uint32_t i = 0;
        if (skipping) {
            uint32_t lo = 0, hi = n;
            while (lo < hi) {
                uint32_t mid = (lo + hi) / 2;
                const uint8_t* e = entry(b.data(), il, mid);
                if (ord.entries(e + 4, get32(e), key, recno) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            i = lo;
            if (i == n) continue;
            skipping = false;
        }
        for (; i < n; ++i) {
            const uint8_t* e = entry(b.data(), il, i);
            if (!fn(e + 4, get32(e))) return;
        }
    } while (nextLeaf(t, path));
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
    // An item that goes last becomes the leaf's largest key: the ancestors'
    // bound follows before any split copies it.
    if (leaf && pos == n) setBound(t, path, level, item + 4);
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
    if (n - 1 > 0 && pos == n - 1)  // the largest key went: the next one is the bound
        setBound(t, path, path.levels.size(), entry(block.data(), il, n - 2) + 4);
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
        // The rightmost child goes: the one before takes its place, and its
        // bound becomes this node's largest key.
        extra = get32(items.data() + size_t(n - 1) * il);
        setBound(t, path, level, items.data() + size_t(n - 1) * il + 4);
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

// The node at level of path (its leaf when level == path.levels.size()) now
// has key as its largest key: the entry leading to it in the nearest ancestor
// that holds one (not through a rightmost pointer) takes that key, so that
// every interior key stays the largest key below it.
void MdxFile::setBound(MdxTag& t, const Path& path, size_t level, const uint8_t* key) {
    const uint16_t il = t.itemLength;
    std::vector<uint8_t> k(key, key + t.keyLength);  // key may lie in a cached node
    for (size_t lv = level; lv-- > 0;) {
        const Path::Level& l = path.levels[lv];
        const std::vector<uint8_t>& b = load(l.page);
        if (l.idx < countOf(t, b.data(), l.page)) {
            if (std::memcmp(entry(b.data(), il, l.idx) + 4, k.data(), t.keyLength) != 0) {
                std::vector<uint8_t> changed = b;
                std::memcpy(entry(changed.data(), il, l.idx) + 4, k.data(), t.keyLength);
                storeNode(l.page, changed);
            }
            return;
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

}  // namespace dbase
