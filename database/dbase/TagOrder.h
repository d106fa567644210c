// The order of one tag's live records, read from the index file only as far
// as it is asked for.
//
// A tag that holds one entry for every record of the table (not unique, no
// FOR condition, an index stamped consistent with the table) whose table
// knows its deleted records without a pass has a known number of live
// entries from the start, so size() reads nothing. Its entries are then read
// from the first leaves on, in steps that grow by half, as positions, searches or
// records are asked for; a request that would need a step past a few
// hundred thousand entries reads the whole tag instead (one pass over the
// tag's leaves, in large reads). Any other tag is read whole on first use.
//
// States:
//   partial: entries [0, loaded) are in memory (OrderIndex); the rest of the
//            live entries (their count is kept) come after the last tree
//            entry read, the boundary, and are still only in the index file.
//   complete: every live entry is in memory.
// Writes keep both states true: an entry placed before the boundary goes
// into memory, one after it only changes the count of the rest (the index
// file's tree, changed by the same write, holds it for the next step).
//
// Reading steps skip deleted records: without any deleted record in the
// table no record is looked at, otherwise each entry's record flag is read;
// a whole read takes the deletion flags of every record in one pass over the
// table file. Damage found while reading (a record number out of the table,
// a record twice) throws Error (Corrupt) naming the index file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/dbase/MdxFile.h"
#include "database/dbase/OrderIndex.h"

namespace dbase {

// What a tag's order needs of its table.
extern const char* const kReindexHint;

class OrderSource {
  public:
    virtual ~OrderSource() = default;
    virtual uint32_t records() const = 0;
    // The deleted records; MdxFile::kUnknown when not known without a pass.
    virtual uint32_t deletedRecords() const = 0;
    virtual bool recordDeleted(uint32_t recno) const = 0;
    // Deletion flags by record number (index 0 unused), from one pass.
    virtual const std::vector<uint8_t>& deletedFlags() const = 0;
};

class TagOrder {
  public:
    // `everyRecord`: the tag holds one entry per record (see above).
    TagOrder(MdxFile& mdx, int tag, std::string name, KeyOrder order, OrderIndex::KeySource keys,
             const OrderSource& table, bool everyRecord);

    uint32_t size();
    // The record at pos; pos < size().
    uint32_t recnoAt(uint32_t pos);
    // The position of a live record of the tag; npos for any other.
    uint32_t positionOf(uint32_t recno);
    // The first position whose key is not before key; size() when none.
    uint32_t lowerBound(const uint8_t* key);

    // A write made (key, recno) a live entry of the tag (the index file's
    // tree already holds it).
    void insert(const uint8_t* key, uint32_t recno);
    // A write took the live entry (key, recno) out of the order (deleted, or
    // its key changed; key is the one it had). False when it was not in it.
    bool erase(const uint8_t* key, uint32_t recno);

    bool complete() const { return complete_; }
    // Entries in memory.
    uint32_t loaded() const { return index_.size(); }
    size_t memoryBytes() const { return index_.memoryBytes(); }

  private:
    void start();
    // Reads entries after the boundary until `target` are in memory or the
    // tag ends.
    void step(uint32_t target);
    // Reads more: a step of half what is read, or everything once it is long.
    void more();
    void loadAll();
    [[noreturn]] void corrupt(const std::string& what) const;
    bool afterBoundary(const uint8_t* key, uint32_t recno) const;

    MdxFile& mdx_;
    int tag_;
    std::string name_;
    KeyOrder ord_;
    OrderIndex::KeySource keys_;
    const OrderSource& table_;
    bool lazy_;
    bool started_ = false;
    bool complete_ = false;
    OrderIndex index_;
    uint32_t rest_ = 0;     // live entries after the boundary
    bool bounded_ = false;  // an entry has been read: the boundary exists
    std::vector<uint8_t> boundKey_;
    uint32_t boundRecno_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace dbase
