/*
 * Keeps a tag's record numbers in order, split into chunks of up to kCapacity entries, each chunk
 * in a fixed slot of a large slab. Three structures must agree after every change: chunks_ (chunk
 * order, each with id, slot and count), chunkOf_ with orderOfId_ (record number to chunk id, id to
 * position in chunks_), and fenwick_, a 1-based Fenwick tree of chunk counts. append and insert
 * add entries, erase removes them and drops or merges small chunks, and splitChunk and removeChunk
 * call renumber to rebuild orderOfId_ and the tree whenever chunk positions shift. Keys are
 * fetched through keys_ only for the comparisons in insert and lowerBound.
 */
#include "database/dbase/OrderIndex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dbase {

namespace {
constexpr uint32_t kCapacity = 1024;            // record numbers a chunk can hold
// 768 entries: loaded chunks keep a quarter free so later insertions do not split them at once.
constexpr uint32_t kChunk = kCapacity * 3 / 4;  // entries per chunk when loading
// 64 entries.
constexpr uint32_t kMinChunk = kCapacity / 16;  // a smaller one is merged when it can be
// 256 chunks × 1024 entries × 4 bytes makes the slab's 1 MiB.
constexpr uint32_t kSlabChunks = 256;           // chunks per slab (1 MiB)
}  // namespace

void OrderIndex::Free::operator()(uint32_t* p) const {
    std::free(p);
}

OrderIndex::OrderIndex(KeyOrder order, KeySource keys)
    : ord_(order), keys_(std::move(keys)), scratch_(order.length) {}
OrderIndex::~OrderIndex() = default;

void OrderIndex::reserveRecords(uint32_t n) {
    // One more than n so that record number n itself is a valid index.
    const size_t want = size_t(n) + 1;
    if (want <= chunkOfSize_) return;
    // calloc: large blocks come zeroed from the system without being touched.
    auto* p = static_cast<uint32_t*>(std::calloc(want, sizeof(uint32_t)));
    if (!p) throw std::bad_alloc();
    // Old entries are copied over; the new tail stays zero, meaning not in the order.
    if (chunkOfSize_) std::memcpy(p, chunkOf_.get(), chunkOfSize_ * sizeof(uint32_t));
    chunkOf_.reset(p);
    chunkOfSize_ = want;
}

void OrderIndex::setChunkOf(uint32_t recno, uint32_t id) {
    if (recno >= chunkOfSize_)
        reserveRecords(
            static_cast<uint32_t>(std::max<size_t>(recno, chunkOfSize_ + chunkOfSize_ / 8 + 16)));
    // Stores id + 1 so that zero means absent; chunkIdOf subtracts 1, and 0 - 1 wraps to kNone.
    chunkOf_[recno] = id == kNone ? 0 : id + 1;
}

uint32_t* OrderIndex::data(const Chunk& c) const {
    // Slot s lives in slab s / 256 at entry (s % 256) × 1024: slot 300 is in slab 1 at entry
    // 45056.
    return slabs_[c.slot / kSlabChunks].get() + size_t(c.slot % kSlabChunks) * kCapacity;
}

uint32_t OrderIndex::newSlot() {
    // Slots of removed chunks are reused first.
    if (!freeSlots_.empty()) {
        uint32_t s = freeSlots_.back();
        freeSlots_.pop_back();
        return s;
    }
    // A new slab is allocated only when every slot of the existing ones is in use; slabs are
    // released only by clear.
    if (slotsUsed_ == slabs_.size() * kSlabChunks)
        slabs_.emplace_back(new uint32_t[size_t(kSlabChunks) * kCapacity]);
    return slotsUsed_++;
}

// A new empty chunk (not yet placed in chunks_); returns its id.
uint32_t OrderIndex::newChunk() {
    uint32_t id;
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
    } else {
        id = static_cast<uint32_t>(orderOfId_.size());
        // The new id has no position until its chunk is placed in chunks_.
        orderOfId_.push_back(kNone);
    }
    return id;
}

void OrderIndex::append(uint32_t recno) {
    // A fresh chunk starts when the last one holds kChunk entries, so loading fills chunks to 768
    // each.
    if (chunks_.empty() || chunks_.back().count >= kChunk) {
        Chunk c;
        c.id = newChunk();
        c.slot = newSlot();
        orderOfId_[c.id] = static_cast<uint32_t>(chunks_.size());
        chunks_.push_back(c);
        fenwick_.push_back(0);
        // fenwick_[0] is unused: on the first chunk this push adds the node for chunk 1 after the
        // one just made for index 0.
        if (fenwick_.size() == 1) fenwick_.push_back(0);
        // The new node's Fenwick sum: the chunks it covers before it.
        size_t i = chunks_.size();
        uint32_t s = 0;
        // Node i covers chunks low + 1 to i, low being i minus its lowest set bit; the part before
        // i is summed from node i - 1 downward while above low. Example: for i = 4, low = 0, and
        // nodes 3 and 2 give the counts of chunks 1 to 3.
        for (size_t j = i - 1, low = i - (i & (~i + 1)); j > low; j -= j & (~j + 1))
            s += fenwick_[j];
        fenwick_[i] = s;
    }
    Chunk& c = chunks_.back();
    // No key is compared: the caller places recno after every entry held.
    data(c)[c.count++] = recno;
    setChunkOf(recno, c.id);
    fenwickAdd(static_cast<uint32_t>(chunks_.size() - 1), 1);
    ++size_;
}

void OrderIndex::clear() {
    size_ = 0;
    chunks_.clear();
    orderOfId_.clear();
    freeIds_.clear();
    freeSlots_.clear();
    slabs_.clear();
    slotsUsed_ = 0;
    chunkOf_.reset();
    chunkOfSize_ = 0;
    fenwick_.clear();
}

void OrderIndex::renumber() {
    // Rebuilds the tree in one pass: each node, complete once reached in increasing order, is
    // added into its parent i + lowest bit of i.
    fenwick_.assign(chunks_.size() + 1, 0);
    for (size_t i = 0; i < chunks_.size(); ++i) {
        orderOfId_[chunks_[i].id] = static_cast<uint32_t>(i);
        fenwick_[i + 1] += chunks_[i].count;
        size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
        if (parent < fenwick_.size()) fenwick_[parent] += fenwick_[i + 1];
    }
}

void OrderIndex::fenwickAdd(uint32_t order, int32_t delta) {
    // delta may be -1; the sum is taken in 64 bits and cast back.
    for (size_t i = size_t(order) + 1; i < fenwick_.size(); i += i & (~i + 1))
        fenwick_[i] = static_cast<uint32_t>(int64_t(fenwick_[i]) + delta);
}

uint32_t OrderIndex::prefix(uint32_t order) const {
    uint32_t s = 0;
    // Counts of the chunks at positions 0 to order - 1: with counts 5, 7 and 3, prefix(2) is 12.
    for (size_t i = order; i > 0; i -= i & (~i + 1)) s += fenwick_[i];
    return s;
}

uint32_t OrderIndex::recnoAt(uint32_t pos) const {
    // A position out of range gives 0 rather than an error.
    if (pos >= size_) return 0;
    // Fenwick descent: the chunk holding position pos.
    size_t idx = 0;
    size_t step = 1;
    while (step * 2 < fenwick_.size()) step *= 2;
    uint32_t rem = pos;
    for (; step > 0; step /= 2) {
        // Descends while a node's count does not exceed rem, so idx ends as the number of chunks
        // wholly before pos, which is the index of the chunk holding it, and rem the offset
        // inside. Example: counts 5, 7, 3 and pos 9 end with idx 1 and rem 4.
        if (idx + step < fenwick_.size() && fenwick_[idx + step] <= rem) {
            idx += step;
            rem -= fenwick_[idx];
        }
    }
    return data(chunks_[idx])[rem];
}

uint32_t OrderIndex::back() const {
    if (chunks_.empty()) return 0;
    const Chunk& c = chunks_.back();
    return data(c)[c.count - 1];
}

uint32_t OrderIndex::indexIn(const Chunk& c, uint32_t recno) const {
    const uint32_t* p = data(c);
    // Linear scan over at most kCapacity entries.
    for (uint32_t i = 0; i < c.count; ++i)
        if (p[i] == recno) return i;
    return kNone;
}

uint32_t OrderIndex::positionOf(uint32_t recno) const {
    uint32_t id = chunkIdOf(recno);
    if (id == kNone) return npos;
    uint32_t order = orderOfId_[id];
    uint32_t i = indexIn(chunks_[order], recno);
    if (i == kNone) return npos;
    return prefix(order) + i;
}

bool OrderIndex::before(uint32_t a, const uint8_t* key, uint32_t recno) const {
    // The key of a is written into scratch_, which every call overwrites.
    keys_(a, scratch_.data());
    return ord_.entries(scratch_.data(), a, key, recno) < 0;
}

uint32_t OrderIndex::lowerBound(const uint8_t* key) const {
    // Entries (key, 0) is before every entry with that key.
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const Chunk& c = chunks_[mid];
        if (before(data(c)[c.count - 1], key, 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Every entry comes before key.
    if (lo == chunks_.size()) return size_;
    const Chunk& c = chunks_[lo];
    const uint32_t* p = data(c);
    uint32_t a = 0, b = c.count;
    while (a < b) {
        uint32_t mid = (a + b) / 2;
        if (before(p[mid], key, 0))
            a = mid + 1;
        else
            b = mid;
    }
    return prefix(static_cast<uint32_t>(lo)) + a;
}

void OrderIndex::insert(const uint8_t* key, uint32_t recno) {
    if (chunks_.empty()) {
        append(recno);
        return;
    }
    // First chunk whose last entry comes after (key, recno); else the last.
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const Chunk& c = chunks_[mid];
        if (before(data(c)[c.count - 1], key, recno))
            lo = mid + 1;
        else
            hi = mid;
    }
    // An entry after every one held goes at the end of the last chunk.
    if (lo == chunks_.size()) lo = chunks_.size() - 1;
    // A full chunk is split and the search redone, since the entry may now belong in either half.
    if (chunks_[lo].count == kCapacity) {
        splitChunk(static_cast<uint32_t>(lo));
        insert(key, recno);
        return;
    }
    Chunk& c = chunks_[lo];
    uint32_t* p = data(c);
    uint32_t a = 0, b = c.count;
    while (a < b) {
        uint32_t mid = (a + b) / 2;
        if (before(p[mid], key, recno))
            a = mid + 1;
        else
            b = mid;
    }
    // Shifts the tail one place right; the slot exists because count is below kCapacity here.
    std::memmove(p + a + 1, p + a, size_t(c.count - a) * sizeof(uint32_t));
    p[a] = recno;
    ++c.count;
    setChunkOf(recno, c.id);
    ++size_;
    fenwickAdd(static_cast<uint32_t>(lo), 1);
}

void OrderIndex::splitChunk(uint32_t order) {
    Chunk r;
    r.id = newChunk();
    r.slot = newSlot();
    Chunk& c = chunks_[order];
    // Example: a full chunk of 1024 keeps 512 and the new chunk, placed right after it, takes the
    // other 512.
    uint32_t half = c.count / 2;
    r.count = c.count - half;
    std::memcpy(data(r), data(c) + half, size_t(r.count) * sizeof(uint32_t));
    c.count = half;
    const uint32_t* p = data(r);
    // Only the moved records change chunk; they are already within chunkOf_, so it is written
    // directly.
    for (uint32_t i = 0; i < r.count; ++i) chunkOf_[p[i]] = r.id + 1;
    chunks_.insert(chunks_.begin() + order + 1, r);
    renumber();
}

void OrderIndex::removeChunk(uint32_t order) {
    // The id and slot are recycled by newChunk and newSlot.
    freeIds_.push_back(chunks_[order].id);
    freeSlots_.push_back(chunks_[order].slot);
    orderOfId_[chunks_[order].id] = kNone;
    chunks_.erase(chunks_.begin() + order);
    renumber();
}

bool OrderIndex::erase(uint32_t recno) {
    uint32_t id = chunkIdOf(recno);
    if (id == kNone) return false;
    uint32_t order = orderOfId_[id];
    Chunk& c = chunks_[order];
    uint32_t i = indexIn(c, recno);
    if (i == kNone) return false;
    uint32_t* p = data(c);
    std::memmove(p + i, p + i + 1, size_t(c.count - i - 1) * sizeof(uint32_t));
    --c.count;
    // Zero marks the record as absent, as setChunkOf would with kNone.
    chunkOf_[recno] = 0;
    --size_;
    fenwickAdd(order, -1);
    if (c.count == 0) {
        removeChunk(order);
    } else if (c.count < kMinChunk && order + 1 < chunks_.size() &&
               c.count + chunks_[order + 1].count <= kChunk) {
        // Merge into the next chunk.
        Chunk& n = chunks_[order + 1];
        // Merging needs the chunk below 64 entries and both chunks together within 768; the next
        // chunk's entries shift right and this chunk's go in front, keeping the order.
        uint32_t* q = data(n);
        std::memmove(q + c.count, q, size_t(n.count) * sizeof(uint32_t));
        std::memcpy(q, p, size_t(c.count) * sizeof(uint32_t));
        n.count += c.count;
        for (uint32_t k = 0; k < c.count; ++k) chunkOf_[p[k]] = n.id + 1;
        removeChunk(order);
    }
    return true;
}

size_t OrderIndex::memoryBytes() const {
    // Slabs count in full, used slots or not, and vectors by capacity.
    return chunkOfSize_ * 4 + fenwick_.capacity() * 4 + orderOfId_.capacity() * 4 +
           chunks_.capacity() * sizeof(Chunk) + slabs_.size() * size_t(kSlabChunks) * kCapacity * 4;
}

}  // namespace dbase
