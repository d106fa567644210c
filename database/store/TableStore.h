// What a table cursor asks of a store: one table opened for browsing and
// editing, its orders read by position, the image of the row being edited,
// and the writes that store it. The data folder (FolderTables) answers it
// over the dBase files, a PostgreSQL database (pg::ServerTables) over its
// tables; the table cursor (TTable) and the data module reach their rows
// only through it.
//
// Ids: every live row of an open table has an id, never 0 (0 means "no
// row"): the record number in the folder, the identifier (or rowid) on the
// server. An id stays the row's while the table is open; a removed row's id
// names no row.
//
// Orders: an order numbers the table's live rows 0 .. size() - 1 in the
// order of a tag's key (ties in the order the rows were stored). It is read
// from the store as far as the calls need it, never loaded whole to answer
// a position near the top, and it is kept current by the writes made
// through the same open table.
//
// Values are those of the field codec (see RowStore.h). Fields are numbered
// as the store's table holds them (fieldIndex).
//
// Errors: a store throws dbase::Error with a French message naming where
// the table lives (the folder its file, the server its table and the
// server's refusal); nothing is stored by a write that throws, and the open
// table may then no longer match what is stored (the cursor opens it again).
// A store that other programs write too (the server) refuses a write that
// another user's change stands in the way of with a RowConflict
// (RowConflict.h): an update of a row stored or removed since the open
// table read it, a removal of a row removed meanwhile or that a row now refers to,
// an insert or update referring to a row removed meanwhile. The folder,
// which one program holds at a time, never throws it.
//
// Records a scan hands out (StoredRecord) are read from the table file's
// bytes in the folder, from decoded values on the server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/FieldCodec.h"

namespace corvanel {

class StoredRecord;
class ValueIndex;

// One order of an open table's live rows, by position.
class TableOrder {
  public:
    static constexpr uint32_t npos = UINT32_MAX;

    virtual ~TableOrder() = default;
    // The tag's name as the store holds it (upper case in the folder).
    virtual const std::string& name() const = 0;
    virtual uint32_t size() const = 0;
    // The id of the row at pos. Before: pos < size().
    virtual uint32_t idAt(uint32_t pos) const = 0;
    // The id of the row at pos; 0 (no row) when pos >= size(). Answered
    // without counting the order where the store reads it by pages (the
    // server: the page holding pos): what a cursor asks to show its first
    // row, or a walk down the top of a long order to know where it ends.
    virtual uint32_t idAtOrNone(uint32_t pos) const { return pos < size() ? idAt(pos) : 0; }
    // The position of the row `id`; npos when it is not a live row.
    virtual uint32_t positionOf(uint32_t id) const = 0;
    // The field the key is, when the key is one field; else -1.
    virtual int singleField() const = 0;
    // The field the key's leading part reads, when the key is a text made
    // of that field followed by others (the day, then the bus); else -1.
    virtual int leadingField() const = 0;
    // For a key of one field: the first position whose key is not before
    // the key of v (in the order's direction); size() when there is none.
    // Throws when the order has no single field or cannot compare v.
    virtual uint32_t lowerBound(const dbase::FieldValue& v) const = 0;
    // For a key with a leading field: the positions [first, last) where the
    // rows whose leading part v gives stand (other rows may stand there
    // too). Throws when the order has no leading field or v does not fit.
    virtual std::pair<uint32_t, uint32_t> leadingRange(const dbase::FieldValue& v) const = 0;
};

// The values of one row being edited: a new row, or a stored one as it was
// when the image was taken, with the values written since. The store keeps
// them in its own form; they are read and written through an open table of
// the same table (OpenTable::imageValue, setImageValue), also one opened
// again meanwhile: the row being typed outlives a reopening of the files.
class RowImage {
  public:
    virtual ~RowImage() = default;
};

// One table of a store, open.
class OpenTable {
  public:
    virtual ~OpenTable() = default;

    // ---- Fields ----
    // The index of the field of that name (any case); -1 when none.
    virtual int fieldIndex(const std::string& name) const = 0;
    // The field's type, width and decimals as stored. Before: a valid index.
    virtual const dbase::FieldDesc& field(int index) const = 0;
    // The character set stored text is written in.
    virtual dbase::Codepage codepage() const = 0;

    // ---- Orders and rows ----
    // The order of the tag of that name (any case), owned by the table and
    // valid while it is open; nullptr when there is none.
    virtual const TableOrder* order(const std::string& tag) const = 0;
    // The ids of every live row, ascending (the order rows were stored).
    // Reads the whole table.
    virtual std::vector<uint32_t> liveIds() const = 0;
    // Whether `id` names a live row.
    virtual bool isLive(uint32_t id) const = 0;
    // A field's value in a stored row; memo fields give their text.
    // Before: id names a row of the table.
    virtual dbase::FieldValue get(uint32_t id, int field) const = 0;
    // The same field when it holds a whole number, read without the general
    // decoding (a column of kilometres read row by row): 1 with the number
    // in `out`, 0 when the field is empty, -1 when it holds anything else
    // (read it with get()).
    // Before: as get().
    virtual int wholeNumber(uint32_t id, int field, int64_t& out) const = 0;
    // The same for a date field (a reading's day, row by row): 1 with the
    // day in `out`, 0 when the field is empty, -1 when it holds anything
    // else or the store reads its dates only with get().
    // Before: as get().
    virtual int storedDate(uint32_t, int, dbase::Date&) const { return -1; }
    // The lookup structure of a field that is not a memo (value -> live
    // rows), built by one read of the whole table; the caller keeps it
    // current with the writes it makes.
    virtual std::unique_ptr<ValueIndex> valueIndex(int field) const = 0;
    // Calls fn for every live row in the order the store reads fastest
    // (the table file's), reading the table once and keeping none of it.
    // Exceptions of fn reach the caller.
    virtual void forEachRecord(const std::function<void(const StoredRecord&)>& fn) const = 0;
    // On an order with a leading field: calls fn for the live rows holding
    // v in `field`, in the order's sequence, until fn answers false, found
    // through the key's rest that v gives (a few index searches for each
    // leading part met, whatever the table's size). A value the field
    // cannot hold has no row: fn is not called. Throws on an order without
    // a leading field.
    virtual void forEachWithKeyRest(const TableOrder& order, int field, const dbase::FieldValue& v,
                                    const std::function<bool(const StoredRecord&)>& fn) const = 0;
    // Calls fn for the live rows of the order from its last one back, until
    // fn answers false (the oldest readings first): the folder reads its
    // index file's tree from the end, the server the order backward a page
    // at a time; neither reads the order from its top.
    virtual void forEachFromLast(const TableOrder& order,
                                 const std::function<bool(const StoredRecord&)>& fn) const = 0;

    // ---- Writes ----
    // The identifier a new row of this table takes, handed out before the
    // row is typed so that it shows at once. The folder: one past the
    // identifier of the last row in the catalogue's tag (the identifiers'
    // ascending order), 1 for an empty table; the folder's lock keeps the
    // folder to one writer. The server: the next value of the identifier's
    // sequence, never handed out twice whoever asks; a row never stored
    // leaves a gap. Throws on a table without an identifier, and (naming
    // the table) when the last row's identifier is not a whole number or
    // the server fails.
    virtual int64_t nextId() = 0;
    // A new row with every field empty; nothing is stored.
    virtual std::unique_ptr<RowImage> blank() const = 0;
    // The stored row `id` as this open table reads it (get()): on a store
    // other programs write too, the row as the table read it last, so that
    // an update over another user's later change is refused. Before: id
    // names a live row.
    virtual std::unique_ptr<RowImage> image(uint32_t id) const = 0;
    // The field's value in the image: a memo's text, the stored row's when
    // it was not written. Before: the image comes from this table.
    virtual dbase::FieldValue imageValue(const RowImage& image, int field) const = 0;
    // Writes a value into the image only; nothing is stored. Throws (with a
    // French message) when the field cannot hold it, the image unchanged.
    virtual void setImageValue(RowImage& image, int field, const dbase::FieldValue& v) const = 0;
    // Each of the four is a stored change of its own (whole or not at all),
    // unless it joins the store's open change (TableStore::beginChange);
    // every order of this table is current when it returns.
    // Before: the image comes from this table.
    virtual uint32_t insert(const RowImage& image) = 0;  // the new row's id
    virtual void update(uint32_t id, const RowImage& image) = 0;
    virtual void remove(uint32_t id) = 0;
    // Removes every row.
    virtual void removeAll() = 0;
};

// A store as the table cursors and the data module use it.
class TableStore {
  public:
    virtual ~TableStore() = default;

    // Opens table t, for writing when `writable` (and the store allows it;
    // otherwise every write throws the store's refusal). Throws naming the
    // table's file when it cannot be opened. Several open tables of one
    // table do not see each other's writes: one cursor per table writes.
    virtual std::unique_ptr<OpenTable> openTable(const TableSchema& t, bool writable) = 0;
    // Where table t lives, as messages and the data tool name it: the path
    // of its table file in the folder, the table's name on the server.
    virtual std::string location(const TableSchema& t) const = 0;

    // A stored change made of several writes: the writes of every open
    // table of this store between beginChange and the matching
    // commitChange are stored whole or not at all. Calls nest; only the
    // outermost commit stores. rollbackChange abandons the change (nothing
    // of it is stored); open tables may then differ from what is stored
    // and are opened again by their cursors. commitChange throws when
    // storing fails, the change then abandoned.
    virtual void beginChange() = 0;
    virtual void commitChange() = 0;
    virtual void rollbackChange() noexcept = 0;
};

}  // namespace corvanel
