// The order of a tag's live records, in memory, with positional access.
//
// Entries (key, record number) are kept sorted in chunks of a few hundred;
// a Fenwick tree over the chunk sizes gives the position of a chunk, and a
// table indexed by record number gives the chunk of a record. So the record
// at a position, the position of a record and the first position of a key
// cost O(log n), and an insertion or erasure costs O(chunk + log n); only a
// chunk split or removal renumbers the chunks (O(number of chunks)).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "database/dbase/MdxKey.h"

namespace dbase {

class OrderIndex {
  public:
    static constexpr uint32_t npos = UINT32_MAX;

    explicit OrderIndex(KeyOrder order);
    ~OrderIndex();

    // Loading: entries appended in the tag's order, then finishLoad().
    // Before: the index is empty. After finishLoad: it holds those entries.
    void append(const uint8_t* key, uint32_t recno);
    void finishLoad();
    // Room for record numbers up to n, before loading.
    void reserveRecords(uint32_t n) {
        if (chunkOf_.size() < size_t(n) + 1) chunkOf_.resize(size_t(n) + 1, kNone);
    }

    uint32_t size() const { return size_; }
    // The record at pos (0 <= pos < size()).
    uint32_t recnoAt(uint32_t pos) const;
    // The position of recno; npos when it is not in the order.
    uint32_t positionOf(uint32_t recno) const;
    bool contains(uint32_t recno) const { return chunkIdOf(recno) != kNone; }
    // The first position whose entry's key is not before key in the tag's
    // direction; size() when there is none.
    uint32_t lowerBound(const uint8_t* key) const;
    // The key stored for recno; nullptr when it is not in the order.
    const uint8_t* keyOf(uint32_t recno) const;

    // Inserts (key, recno). Before: recno is not in the order.
    void insert(const uint8_t* key, uint32_t recno);
    // Removes recno; false when it was not in the order.
    bool erase(uint32_t recno);
    void clear();

    // Bytes held, for measurements.
    size_t memoryBytes() const;

  private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Chunk {
        uint32_t id = 0;
        std::vector<uint32_t> recnos;
        std::vector<uint8_t> keys;
        uint32_t size() const { return static_cast<uint32_t>(recnos.size()); }
    };
    uint32_t chunkIdOf(uint32_t recno) const {
        return recno < chunkOf_.size() ? chunkOf_[recno] : kNone;
    }
    uint32_t indexIn(const Chunk& c, uint32_t recno) const;
    void setChunkOf(uint32_t recno, uint32_t id) {
        if (recno < chunkOf_.size())
            chunkOf_[recno] = id;
        else
            growChunkOf(recno, id);
    }
    void growChunkOf(uint32_t recno, uint32_t id);
    void renumber();
    void fenwickAdd(uint32_t order, int32_t delta);
    uint32_t prefix(uint32_t order) const;  // entries in chunks before order
    uint32_t newId();
    void splitChunk(uint32_t order);
    void removeChunk(uint32_t order);

    KeyOrder ord_;
    uint32_t size_ = 0;
    std::vector<std::unique_ptr<Chunk>> chunks_;  // in order
    std::vector<uint32_t> orderOfId_;             // chunk id -> index in chunks_
    std::vector<uint32_t> freeIds_;
    std::vector<uint32_t> chunkOf_;  // record number -> chunk id
    std::vector<uint32_t> fenwick_;  // 1-based over chunk order
};

}  // namespace dbase
