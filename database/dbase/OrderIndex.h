// Entries of a tag's order in memory, with positional access.
//
// Only record numbers are kept: the key of an entry is asked of a key source
// (the table computes it from the record's bytes) when an insertion or a
// search must compare, so the index file's keys are not copied here.
//
// Record numbers are kept sorted in chunks of a few hundred, the chunks
// living in slabs of many chunks (a few large allocations, however long the
// order); a Fenwick tree over the chunk sizes gives the position of a chunk,
// and a table indexed by record number gives the chunk of a record. So the
// record at a position and the position of a record cost O(log n), the
// first position of a key O(log n) keys asked, and an insertion or erasure
// O(chunk + log n); only a chunk split or removal renumbers the chunks
// (O(number of chunks)).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "database/dbase/MdxKey.h"

namespace dbase {

class OrderIndex {
  public:
    static constexpr uint32_t npos = UINT32_MAX;
    // Writes the key of a record of the order into out (the tag's key length).
    using KeySource = std::function<void(uint32_t recno, uint8_t* out)>;

    OrderIndex(KeyOrder order, KeySource keys);
    ~OrderIndex();
    OrderIndex(const OrderIndex&) = delete;
    OrderIndex& operator=(const OrderIndex&) = delete;

    // Loading: records appended in the tag's order, each after every entry
    // already held. No key is asked.
    void append(uint32_t recno);
    // Room for record numbers up to n, before loading (memory that is never
    // written costs nothing).
    void reserveRecords(uint32_t n);

    uint32_t size() const { return size_; }
    // The record at pos (0 <= pos < size()).
    uint32_t recnoAt(uint32_t pos) const;
    // The position of recno; npos when it is not in the order.
    uint32_t positionOf(uint32_t recno) const;
    bool contains(uint32_t recno) const { return chunkIdOf(recno) != kNone; }
    // The first position whose entry's key is not before key in the tag's
    // direction; size() when there is none.
    uint32_t lowerBound(const uint8_t* key) const;
    // The record at the last position; 0 when empty.
    uint32_t back() const;

    // Inserts (key, recno) at its place. Before: recno is not in the order,
    // and the key source gives key for it.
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
        uint32_t slot = 0;  // storage of kCapacity record numbers in the slabs
        uint32_t count = 0;
    };
    uint32_t chunkIdOf(uint32_t recno) const {
        return recno < chunkOfSize_ ? chunkOf_[recno] - 1 : kNone;
    }
    void setChunkOf(uint32_t recno, uint32_t id);
    uint32_t* data(const Chunk& c) const;
    uint32_t newSlot();
    uint32_t newChunk();
    uint32_t indexIn(const Chunk& c, uint32_t recno) const;
    void renumber();
    void fenwickAdd(uint32_t order, int32_t delta);
    uint32_t prefix(uint32_t order) const;  // entries in chunks before order
    void splitChunk(uint32_t order);
    void removeChunk(uint32_t order);
    // Whether entry (key of a, a) comes before (key, recno).
    bool before(uint32_t a, const uint8_t* key, uint32_t recno) const;

    KeyOrder ord_;
    KeySource keys_;
    mutable std::vector<uint8_t> scratch_;  // one key
    uint32_t size_ = 0;
    std::vector<Chunk> chunks_;        // in order
    std::vector<uint32_t> orderOfId_;  // chunk id -> index in chunks_
    std::vector<uint32_t> freeIds_;
    std::vector<uint32_t> freeSlots_;
    std::vector<std::unique_ptr<uint32_t[]>> slabs_;
    uint32_t slotsUsed_ = 0;
    // Record number -> chunk id + 1 (0: not in the order); zero-filled by
    // the system, so pages of records never loaded are never touched.
    struct Free {
        void operator()(uint32_t* p) const;
    };
    std::unique_ptr<uint32_t[], Free> chunkOf_;
    size_t chunkOfSize_ = 0;
    std::vector<uint32_t> fenwick_;  // 1-based over chunk order
};

}  // namespace dbase
