// An open dBase table: its table file, its memo file when it has memo fields,
// and its production index with every tag kept current on every write.
//
// This is what the table cursor of the layer above works on. Records are
// numbered from 1, deleted ones included. Every tag offers the order of the
// table's live (not deleted) records by position, so that a grid over
// millions of rows can ask for row N without any scan.
//
// Writes: append, update and remove each store the record and bring every
// tag up to date (the index file's B-trees by insertion and deletion, never
// by rebuilding) before they return. Deleted records keep their keys in the
// index file, as dBase does, but leave the tags' orders of live records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/dbase/DbfTable.h"
#include "database/dbase/FieldCodec.h"
#include "database/dbase/File.h"

namespace dbase {

// A record as it will be written: its bytes (flag and fields) and the new
// text of the memo fields that change with it (field index -> UTF-8 text,
// "" for an emptied memo).
struct RecordImage {
    std::vector<uint8_t> bytes;
    std::map<int, std::string> memoTexts;
};

// One index tag of an open table, with the order of the live records.
class Tag {
  public:
    static constexpr uint32_t npos = UINT32_MAX;

    virtual ~Tag() = default;
    virtual const std::string& name() const = 0;        // as stored, upper case
    virtual const std::string& expression() const = 0;  // dBase key expression
    virtual char keyType() const = 0;                   // 'C', 'N' or 'D'
    virtual bool descending() const = 0;
    virtual bool unique() const = 0;
    // The field index when the key is one field of the table, else -1.
    virtual int singleField() const = 0;

    // Live records in the tag's order, at positions 0 .. size() - 1. The
    // order is read from the index file only as far as these calls need it
    // (from the first leaves on; whole for a position far in), then kept
    // current by the table's writes (see TagOrder.h). recnoAt throws Error
    // (Invalid) when pos >= size(); any of them may throw Error (Corrupt)
    // naming the index file when reading the order finds it damaged.
    virtual uint32_t size() const = 0;
    virtual uint32_t recnoAt(uint32_t pos) const = 0;
    // The position of a live record; npos for a deleted or unknown one.
    virtual uint32_t positionOf(uint32_t recno) const = 0;
    // For a single-field tag: the first position whose key is not before
    // the key of value v (in the tag's direction); size() when there is none.
    // Throws Error (Invalid) on a tag that is not single-field.
    virtual uint32_t lowerBound(const FieldValue& v) const = 0;
    // For a character key whose first part reads one field only (a day
    // turned into text ahead of a bus number, say): that field; else -1.
    virtual int leadingField() const { return -1; }
    // The positions [first, last) of the entries whose key begins with the
    // part that value v of the leading field gives: every live record
    // holding v lies there (others may too). Reads the order only around
    // that place. Throws Error (Invalid) on a tag without a leading field or
    // a value the field cannot hold.
    virtual std::pair<uint32_t, uint32_t> leadingRange(const FieldValue& v) const = 0;
    // For a key with a leading field: calls fn(recno) for the live records
    // whose key ends as the key of `probe` (a record's bytes) does after
    // its leading part (the readings of one bus, day after day), in the
    // tag's order, until fn answers false. Searches the index file at most
    // twice for each leading part met and never reads the tag's order; the
    // records are only looked at for their deletion flag. Throws Error
    // (Invalid) on a tag without a leading field, Error (Corrupt) naming the
    // index file when its tree is damaged.
    virtual void forEachWithRest(const uint8_t* probe,
                                 const std::function<bool(uint32_t recno)>& fn) const = 0;
    // Calls fn(recno) for the live records that come before record `recno`
    // in the tag's order (from the last one when recno is 0), the nearest
    // first, until fn answers false: the bottom of the order read from the
    // index file's tree, leaf by leaf from its end, without reading the
    // order (size, recnoAt); the records are only looked at for their
    // deletion flag. Before: recno is 0 or a record of the table. Throws
    // Error (Corrupt) naming the index file when its tree is damaged.
    virtual void forEachBefore(uint32_t recno,
                               const std::function<bool(uint32_t recno)>& fn) const = 0;
};

// A tag to create in a production index.
struct TagDef {
    std::string name;
    std::string expression;
    bool descending = false;
    bool unique = false;
};

class Table {
  public:
    // Opens dbfPath, the memo file (same base name, extension DBT, matched
    // without regard to case) when the version byte announces one, and the
    // production index (same base name, extension MDX) when the header flag
    // is set. Throws Error naming the file on anything damaged or missing;
    // an index that does not match its table is refused with a message
    // that names the file and points to "corvanel-data reindex".
    //
    // An index file stamped by this layer as consistent with the table's
    // record count is taken as it is; one left by an interrupted write, or
    // stamped with another record count, is checked in full first (and
    // stamped again when it matches and access is ReadWrite); one written by
    // another program gets a structural check of its trees' edges. A tag
    // whose expression or FOR condition this layer does not evaluate makes
    // the table read-only (see readOnlyReason).
    //
    // One Table at a time may write a given table: two Tables on the same
    // files do not see each other's writes.
    static std::unique_ptr<Table> open(Env& env, const std::string& dbfPath, Access access);
    virtual ~Table() = default;

    virtual DbfTable& dbf() = 0;
    virtual const DbfTable& dbf() const = 0;
    const std::string& path() const { return dbf().path(); }
    uint32_t recordCount() const { return dbf().recordCount(); }
    bool isDeleted(uint32_t recno) const { return dbf().isDeleted(recno); }

    // Tag names of the production index in file order (empty without one).
    virtual std::vector<std::string> tagNames() const = 0;
    // The tag of that name, compared without regard to case; nullptr if none.
    virtual const Tag* tag(std::string_view name) const = 0;

    // A field's value; memo fields give their text (std::string, UTF-8) or Null.
    virtual FieldValue get(uint32_t recno, int field) const = 0;
    // The record's bytes, with no memo text pending.
    virtual RecordImage image(uint32_t recno) const = 0;
    // A live record with every field empty.
    virtual RecordImage blank() const = 0;
    // Sets a field of an image: memo fields take text (or Null), kept in
    // memoTexts until the image is written. Throws Error (Invalid) with a
    // French message when the value does not fit the field.
    virtual void set(RecordImage& image, int field, const FieldValue& v) const = 0;

    // Appends the record; returns its number.
    virtual uint32_t append(const RecordImage& image) = 0;
    virtual void update(uint32_t recno, const RecordImage& image) = 0;
    // Marks the record deleted.
    virtual void remove(uint32_t recno) = 0;
    // Removes every record and empties every tag.
    virtual void zap() = 0;

    // Why the table cannot be written although its files could be: a tag
    // of its index whose key expression or FOR condition this layer does
    // not evaluate (it is read in the order stored, never maintained by
    // guesswork). "" when writes are possible; writes then throw Error
    // (Unsupported) with this text.
    virtual std::string readOnlyReason() const { return {}; }
};

// The suffix of the file a new production index is written to before it
// replaces the old one ("t_km.MDX.nouveau"); one left by a crash is ignored
// by every reader and replaced by the next build.
inline constexpr const char* kScratchSuffix = ".nouveau";

// Writes a new production index for the table file at dbfPath with the given
// tags (replacing any existing one) and sets the table's index flag. Used by
// the data tool after bulk writes and by "reindex".
//
// The new index is built in a file of its own beside the old one, flushed,
// and renamed over the old one, the folder then flushed; the table's flag is
// set (and flushed) last. A crash or a power cut at any point leaves the old
// index or the new one, each whole and sound. With Flush::None nothing is
// flushed (the steps keep their order): for a data set that is flushed as a
// whole before it is used. Before: no one else writes the folder. Throws
// Error; the old index then stays as it was.
void buildProductionIndex(Env& env, const std::string& dbfPath, const std::vector<TagDef>& tags,
                          Flush flush = Flush::Safe);

}  // namespace dbase
