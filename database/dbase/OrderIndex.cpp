#include "database/dbase/OrderIndex.h"

#include <algorithm>
#include <cstring>

namespace dbase {

namespace {
constexpr uint32_t kChunk = 512;            // entries per chunk when loading
constexpr uint32_t kMaxChunk = 2 * kChunk;  // a larger chunk is split
constexpr uint32_t kMinChunk = kChunk / 8;  // a smaller one is merged when it can be
}  // namespace

OrderIndex::OrderIndex(KeyOrder order) : ord_(order) {}
OrderIndex::~OrderIndex() = default;

uint32_t OrderIndex::newId() {
    if (!freeIds_.empty()) {
        uint32_t id = freeIds_.back();
        freeIds_.pop_back();
        return id;
    }
    orderOfId_.push_back(kNone);
    return static_cast<uint32_t>(orderOfId_.size() - 1);
}

void OrderIndex::growChunkOf(uint32_t recno, uint32_t id) {
    size_t want = std::max<size_t>(size_t(recno) + 1, chunkOf_.size() + chunkOf_.size() / 8 + 16);
    chunkOf_.resize(want, kNone);
    chunkOf_[recno] = id;
}

void OrderIndex::append(const uint8_t* key, uint32_t recno) {
    if (chunks_.empty() || chunks_.back()->size() >= kChunk) {
        auto c = std::make_unique<Chunk>();
        c->id = newId();
        c->recnos.reserve(kChunk);
        c->keys.reserve(size_t(kChunk) * ord_.length);
        chunks_.push_back(std::move(c));
    }
    Chunk& c = *chunks_.back();
    c.recnos.push_back(recno);
    size_t k = c.keys.size();
    c.keys.resize(k + ord_.length);
    std::memcpy(c.keys.data() + k, key, ord_.length);
    setChunkOf(recno, c.id);
    ++size_;
}

void OrderIndex::finishLoad() {
    renumber();
}

void OrderIndex::clear() {
    size_ = 0;
    chunks_.clear();
    orderOfId_.clear();
    freeIds_.clear();
    chunkOf_.clear();
    fenwick_.clear();
}

void OrderIndex::renumber() {
    fenwick_.assign(chunks_.size() + 1, 0);
    for (size_t i = 0; i < chunks_.size(); ++i) {
        orderOfId_[chunks_[i]->id] = static_cast<uint32_t>(i);
        fenwick_[i + 1] += chunks_[i]->size();
        size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
        if (parent < fenwick_.size()) fenwick_[parent] += fenwick_[i + 1];
    }
}

void OrderIndex::fenwickAdd(uint32_t order, int32_t delta) {
    for (size_t i = size_t(order) + 1; i < fenwick_.size(); i += i & (~i + 1))
        fenwick_[i] = static_cast<uint32_t>(int64_t(fenwick_[i]) + delta);
}

uint32_t OrderIndex::prefix(uint32_t order) const {
    uint32_t s = 0;
    for (size_t i = order; i > 0; i -= i & (~i + 1)) s += fenwick_[i];
    return s;
}

uint32_t OrderIndex::recnoAt(uint32_t pos) const {
    if (pos >= size_) return 0;
    // Fenwick descent: the chunk holding position pos.
    size_t idx = 0;
    size_t step = 1;
    while (step * 2 < fenwick_.size()) step *= 2;
    uint32_t rem = pos;
    for (; step > 0; step /= 2) {
        if (idx + step < fenwick_.size() && fenwick_[idx + step] <= rem) {
            idx += step;
            rem -= fenwick_[idx];
        }
    }
    return chunks_[idx]->recnos[rem];
}

uint32_t OrderIndex::indexIn(const Chunk& c, uint32_t recno) const {
    const uint32_t* p = c.recnos.data();
    for (uint32_t i = 0, n = c.size(); i < n; ++i)
        if (p[i] == recno) return i;
    return kNone;
}

uint32_t OrderIndex::positionOf(uint32_t recno) const {
    uint32_t id = chunkIdOf(recno);
    if (id == kNone) return npos;
    uint32_t order = orderOfId_[id];
    const Chunk& c = *chunks_[order];
    uint32_t i = indexIn(c, recno);
    if (i == kNone) return npos;
    return prefix(order) + i;
}

const uint8_t* OrderIndex::keyOf(uint32_t recno) const {
    uint32_t id = chunkIdOf(recno);
    if (id == kNone) return nullptr;
    const Chunk& c = *chunks_[orderOfId_[id]];
    uint32_t i = indexIn(c, recno);
    if (i == kNone) return nullptr;
    return c.keys.data() + size_t(i) * ord_.length;
}

uint32_t OrderIndex::lowerBound(const uint8_t* key) const {
    // First chunk whose last key is not before key.
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const Chunk& c = *chunks_[mid];
        const uint8_t* last = c.keys.data() + size_t(c.size() - 1) * ord_.length;
        if (ord_.keys(last, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == chunks_.size()) return size_;
    const Chunk& c = *chunks_[lo];
    uint32_t a = 0, b = c.size();
    while (a < b) {
        uint32_t mid = (a + b) / 2;
        if (ord_.keys(c.keys.data() + size_t(mid) * ord_.length, key) < 0)
            a = mid + 1;
        else
            b = mid;
    }
    return prefix(static_cast<uint32_t>(lo)) + a;
}

void OrderIndex::insert(const uint8_t* key, uint32_t recno) {
    if (chunks_.empty()) {
        append(key, recno);
        renumber();
        return;
    }
    const uint16_t kl = ord_.length;
    // First chunk whose last entry comes after (key, recno); else the last.
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const Chunk& c = *chunks_[mid];
        uint32_t n = c.size() - 1;
        if (ord_.entries(c.keys.data() + size_t(n) * kl, c.recnos[n], key, recno) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == chunks_.size()) lo = chunks_.size() - 1;
    Chunk& c = *chunks_[lo];
    uint32_t a = 0, b = c.size();
    while (a < b) {
        uint32_t mid = (a + b) / 2;
        if (ord_.entries(c.keys.data() + size_t(mid) * kl, c.recnos[mid], key, recno) < 0)
            a = mid + 1;
        else
            b = mid;
    }
    c.recnos.insert(c.recnos.begin() + a, recno);
    c.keys.insert(c.keys.begin() + long(a) * kl, key, key + kl);
    setChunkOf(recno, c.id);
    ++size_;
    fenwickAdd(static_cast<uint32_t>(lo), 1);
    if (c.size() > kMaxChunk) splitChunk(static_cast<uint32_t>(lo));
}

void OrderIndex::splitChunk(uint32_t order) {
    Chunk& c = *chunks_[order];
    const uint16_t kl = ord_.length;
    uint32_t half = c.size() / 2;
    auto r = std::make_unique<Chunk>();
    r->id = newId();
    r->recnos.assign(c.recnos.begin() + half, c.recnos.end());
    r->keys.assign(c.keys.begin() + long(half) * kl, c.keys.end());
    c.recnos.resize(half);
    c.keys.resize(size_t(half) * kl);
    c.recnos.shrink_to_fit();
    c.keys.shrink_to_fit();
    for (uint32_t rn : r->recnos) chunkOf_[rn] = r->id;
    chunks_.insert(chunks_.begin() + order + 1, std::move(r));
    renumber();
}

void OrderIndex::removeChunk(uint32_t order) {
    freeIds_.push_back(chunks_[order]->id);
    orderOfId_[chunks_[order]->id] = kNone;
    chunks_.erase(chunks_.begin() + order);
    renumber();
}

bool OrderIndex::erase(uint32_t recno) {
    uint32_t id = chunkIdOf(recno);
    if (id == kNone) return false;
    uint32_t order = orderOfId_[id];
    Chunk& c = *chunks_[order];
    uint32_t i = indexIn(c, recno);
    if (i == kNone) return false;
    const uint16_t kl = ord_.length;
    c.recnos.erase(c.recnos.begin() + i);
    c.keys.erase(c.keys.begin() + long(i) * kl, c.keys.begin() + long(i + 1) * kl);
    chunkOf_[recno] = kNone;
    --size_;
    fenwickAdd(order, -1);
    if (c.size() == 0) {
        removeChunk(order);
    } else if (c.size() < kMinChunk && order + 1 < chunks_.size() &&
               c.size() + chunks_[order + 1]->size() <= kChunk) {
        // Merge into the next chunk.
        Chunk& n = *chunks_[order + 1];
        n.recnos.insert(n.recnos.begin(), c.recnos.begin(), c.recnos.end());
        n.keys.insert(n.keys.begin(), c.keys.begin(), c.keys.end());
        for (uint32_t rn : c.recnos) chunkOf_[rn] = n.id;
        removeChunk(order);
    }
    return true;
}

size_t OrderIndex::memoryBytes() const {
    size_t b = chunkOf_.capacity() * 4 + fenwick_.capacity() * 4 + orderOfId_.capacity() * 4;
    for (const auto& c : chunks_)
        b += sizeof(Chunk) + c->recnos.capacity() * 4 + c->keys.capacity();
    return b;
}

}  // namespace dbase
