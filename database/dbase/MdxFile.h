// A production index file (.MDX): its header, tag table, tag headers and the
// B-tree of every tag, read and updated in place.
//
// Opening validates the header, the tag table and every tag header; nodes
// are validated when they are read (page inside the file and on a block
// boundary, entry count within the node), so a damaged file gives Error
// (Corrupt) naming the file, never a wild read.
//
// Writes (insert, erase) change the B-tree of one tag by the usual node
// operations: an insertion that overflows a node splits it (the left half
// stays on its page, the right half goes to a new block at the end of the
// file, the parent gains one entry; a root split makes a new root); an
// erasure that empties a node removes it from its parent, a leaf that falls
// below a third of its capacity is merged into a sibling when the two fit in
// one node, and a root left with a single child is replaced by that child.
// Blocks that leave the tree are not reused (other engines do not expect a
// free list to be used). Every interior key is the largest key of its
// subtree, after every insertion, erasure, split and merge: readers that
// descend only into the first child whose key is not below the sought key
// find every entry.
//
// Consistency stamp: beginWrite() marks the file "write under way" before
// the table and the index are changed, endWrite() marks it consistent with
// the table's record count afterwards. A file found marked, or consistent
// with another record count, may not match its table (MdxFormat.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/dbase/Dates.h"
#include "database/dbase/File.h"
#include "database/dbase/MdxKey.h"

namespace dbase {

struct MdxTag {
    int slot = 0;  // entry number in the tag table
    std::string name;
    uint32_t headerPage = 0;
    uint32_t root = 0;
    uint8_t flags = 0;
    char keyType = 'C';
    uint16_t keyLength = 0;
    uint16_t maxKeys = 0;
    uint16_t itemLength = 0;
    bool descending = false;
    bool unique = false;
    bool hasFilter = false;
    std::string expression;
    std::string filter;
    // Entries per node when we write into this tag: the stored maximum,
    // lowered when the rightmost pointer would not fit after it.
    uint16_t capacity = 0;
    std::vector<uint8_t> header;  // the tag header block, as changed by writes
    bool headerDirty = false;     // changed since last written

    KeyOrder order() const { return KeyOrder{keyType, keyLength, descending}; }
};

// One tag to write into a new index file; its entries sorted in the tag's
// order (keys stored one after the other, keyLength bytes each).
struct MdxBuildTag {
    std::string name;
    std::string expression;
    bool descending = false;
    bool unique = false;
    char keyType = 'C';
    uint16_t keyLength = 0;
    const uint8_t* keys = nullptr;
    const uint32_t* recnos = nullptr;
    size_t count = 0;
};

class MdxFile {
  public:
    enum class Stamp { None, Clean, Writing };

    // Opens an existing index file and validates its header, tag table and
    // tag headers. Throws Error (Corrupt or Unsupported) naming the file.
    static std::unique_ptr<MdxFile> open(Env& env, const std::string& path, Access access);

    // Writes a complete index file into file (replacing its content) with
    // the given tags, each built bottom-up from its sorted entries, and
    // stamps it consistent with recordCount records, `deleted` of them
    // deleted (kUnknown: not said). baseName is the table file's name
    // without extension.
    static void build(File& file, const std::string& baseName, uint8_t languageId,
                      const std::vector<MdxBuildTag>& tags, uint32_t recordCount,
                      uint32_t deleted = kUnknown);

    ~MdxFile();

    const std::string& path() const;
    bool writable() const;
    uint32_t blockBytes() const { return blockBytes_; }
    uint32_t blockPages() const { return blockPages_; }
    uint32_t pageCount() const { return pageCount_; }
    uint8_t languageId() const { return languageId_; }
    const std::vector<MdxTag>& tags() const { return tags_; }
    // The tag's index in tags() by name, compared without regard to case;
    // -1 when there is none.
    int findTag(std::string_view name) const;

    static constexpr uint32_t kUnknown = UINT32_MAX;
    Stamp stamp() const { return stamp_; }
    uint32_t stampRecords() const { return stampRecords_; }
    // The table's deleted records when the stamp was written; kUnknown when
    // the stamp does not say (older stamps, files of other programs).
    uint32_t stampDeleted() const { return stampDeleted_; }
    // Header bytes 44-46: the date of the last update (year, month, day;
    // year 0 when unset).
    Date updated() const;
    // Marks the file "write under way" (one write, skipped when already so).
    void beginWrite();
    // Writes what insert and erase left pending (tag headers, page count),
    // then marks the file consistent with recordCount records of which
    // `deleted` are deleted (kUnknown when not known), with the date of
    // update.
    void endWrite(uint32_t recordCount, uint32_t deleted = kUnknown);

    // Calls fn(key, recno) for every leaf entry of the tag in tree order.
    // The file is read in large pieces; every page followed is validated.
    // Throws Error (Corrupt) on a damaged tree.
    void scan(int tag, const std::function<void(const uint8_t* key, uint32_t recno)>& fn) const;
    // Calls fn(key, recno) for the leaf entries of the tag that come after
    // the entry (key, recno) in tree order (from the first entry when key is
    // nullptr), until fn answers false or the entries end. Reads only the
    // nodes on the way. Throws Error (Corrupt) on a damaged tree.
    void scanAfter(int tag, const uint8_t* key, uint32_t recno,
                   const std::function<bool(const uint8_t* key, uint32_t recno)>& fn);
    // The same backward: the leaf entries that come before the entry (key,
    // recno) in tree order, the nearest first (from the last entry when key
    // is nullptr), until fn answers false or the entries begin. Reads only
    // the nodes on the way.
    void scanBefore(int tag, const uint8_t* key, uint32_t recno,
                    const std::function<bool(const uint8_t* key, uint32_t recno)>& fn);

    // Writes the tag headers and the page count that insert and erase have
    // changed (endWrite does it too). Nodes are written by insert and erase
    // themselves.
    void flush();

    // Inserts the entry (key, recno) at its place in the tag's order
    // (equal keys by ascending record number). Unique tags are handled by
    // the caller (see findFirst).
    void insert(int tag, const uint8_t* key, uint32_t recno);
    // Removes the entry (key, recno); false when the tag has no such entry.
    bool erase(int tag, const uint8_t* key, uint32_t recno);
    // The record number of the first entry whose key equals key; 0 if none.
    uint32_t findFirst(int tag, const uint8_t* key);
    // The key of the first (last) entry of the tag; false when it is empty.
    bool firstKey(int tag, uint8_t* key);
    bool lastKey(int tag, uint8_t* key);

    // Replaces every tag's tree by an empty root leaf (used when the table
    // is emptied); the file is rewritten from scratch with the same tags.
    void clearAll(const std::string& baseName, uint32_t recordCount);

    // Node access, for the checker: the block at page, validated to lie in
    // the file on a block boundary. The pointer is valid until the next
    // call that reads or writes a node.
    const uint8_t* node(uint32_t page);
    // The size of the file and its whole content (for the checker).
    uint64_t fileSize() const;
    std::vector<uint8_t> readAll() const;

  private:
    MdxFile() = default;
    struct Path;
    void parseHeader();
    bool validPage(uint32_t page) const;
    const std::vector<uint8_t>& load(uint32_t page);
    void storeNode(uint32_t page, const std::vector<uint8_t>& block);
    uint32_t allocate(MdxTag& t);
    void trimCache();
    bool isLeaf(const MdxTag& t, const uint8_t* b) const;
    uint32_t countOf(const MdxTag& t, const uint8_t* b, uint32_t page) const;
    void descend(const MdxTag& t, const uint8_t* key, Path& path);
    bool nextLeaf(const MdxTag& t, Path& path);
    bool priorLeaf(const MdxTag& t, Path& path);
    // Down from the node at the path's end (the root when it is empty) to a
    // leaf, by the last (or first) child of each node.
    void descendEdge(const MdxTag& t, uint32_t page, Path& path, bool last);
    void insertAt(MdxTag& t, Path& path, size_t level, uint32_t pos, const uint8_t* item);
    void removeChild(MdxTag& t, Path& path, size_t level);
    void setBound(MdxTag& t, const Path& path, size_t level, const uint8_t* key);
    void mergeLeaf(MdxTag& t, Path& path);
    void collapseRoot(MdxTag& t);
    void finishTag(MdxTag& t, bool structural);
    uint32_t edgeLeaf(const MdxTag& t, bool last);

    std::unique_ptr<File> file_;
    uint32_t blockPages_ = 2;
    uint32_t blockBytes_ = 1024;
    uint32_t pageCount_ = 0;
    uint8_t languageId_ = 0;
    std::vector<MdxTag> tags_;
    Stamp stamp_ = Stamp::None;
    uint32_t stampRecords_ = 0;
    uint32_t stampDeleted_ = kUnknown;
    bool pageCountDirty_ = false;
    uint64_t leafSteps_ = 0;
    uint8_t headerTail_[32] = {};  // header bytes 32-63 as last read or written
    std::unordered_map<uint32_t, std::vector<uint8_t>> cache_;
};

}  // namespace dbase
