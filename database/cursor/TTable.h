// A table cursor: a table of a store (TableStore.h: the data folder's dBase
// files) open with a current row, a record state, a selected index tag, a
// filter, field objects and events.
//
// States and the functions behind each transition:
//
//   Inactive --open()--> Browse            (tag selected, first row current)
//   Browse  --edit()--> Edit               (on a table without visible rows:
//                                           insert() instead)
//   Browse  --append()/insert()--> Insert  (BeforeInsert, a blank record,
//                                           OnNewRecord, then "not modified")
//   Edit/Insert --post()--> Browse         (record stored, stored row current)
//   Edit/Insert --cancel()--> Browse       (pending record discarded)
//   any --close()--> Inactive              (a pending record is lost)
//
// Completing the pending change (checkBrowseMode): in Edit or Insert, every
// control bound to the table through a data source first writes the text it
// holds and has not written yet; then the record is stored when it was
// modified since the edit or insert began (any field written counts), and
// discarded otherwise. In Browse it does nothing. Every operation that
// completes the pending change fails on a closed table with
// "<name>: Impossible d'effectuer cette opération sur un ensemble de données
// fermé".
//
// Rows: the visible rows are the live records in the order of the current
// tag, restricted by the filter when it is on. A grid reads them by position
// (rowCount, currentRow, the fields' textAt) without moving the current row;
// in Insert the pending record has a row of its own, at the end after
// append() or before the former current row after insert().
//
// Lookup and calculated fields: each time the current record changes (a
// move, a post, a cancel, a new record) they are computed by searching their
// lookup table among the rows it lets through, which first completes that
// table's pending change and never moves its current row; writing a key field
// recomputes them at once. A closed lookup table gives empty values. Reading
// them at another row (textAt) searches without completing anything.
//
// Writes: this cursor is the only writer of its table while it is open;
// every tag, lookup structure and filtered view is brought up to date by the
// write that changes it.
//
// Errors: DataError whose message starts with the cursor's name, ": ",
// except the refusals of typed values (see TField) and the exceptions raised
// by event handlers, which reach the caller unchanged, and the refusals of a
// store shared with other users (RowConflict.h): a post or deletion that
// another user's change stands in the way of throws the message naming the
// record ("Ce bus a été modifié sur un autre poste …"), nothing stored, the
// cursor showing the table as stored: a pending record stays pending (typed
// values kept; cancel() shows the row as the other user left it) unless its
// row was removed, which leaves Edit for Browse on the row near its place.
// A write the store has stored is never reported failed: a failure of what
// follows it (placing the cursor, reading the row back) only leaves the
// cursor to be read again (see placeAfterStored).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/catalogue/Catalogue.h"
#include "database/catalogue/Schema.h"
#include "database/cursor/Conversions.h"
#include "database/cursor/DataError.h"
#include "database/cursor/TField.h"
#include "database/dbase/File.h"
#include "database/store/TableStore.h"

namespace corvanel {

class TDataSource;
class ValueIndex;

enum class DataSetState { Inactive, Browse, Edit, Insert };

class TTable {
  public:
    using Handler = std::function<void(TTable&)>;

    // A closed cursor over the table `schema` describes, kept by `store`.
    // IndexName is the catalogue's tag; no filter; one field object per
    // stored field, named name() + field name.
    // Before: schema, store and conversions outlive the cursor.
    TTable(const TableSchema& schema, TableStore& store, const Conversions& conversions);
    ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    // "Tbus"
    const QString& name() const { return name_; }
    const TableSchema& schema() const { return schema_; }
    const Conversions& conversions() const { return conv_; }
    // Where the table lives (TableStore::location): in the folder, the data
    // directory joined with the catalogue's file name.
    std::string filePath() const;

    // ---- Events ------------------------------------------------------------
    // Run by append()/insert()/edit() on an empty table (BeforeInsert before
    // the new record exists, OnNewRecord right after it is started), and by
    // deleteRecord() (BeforeDelete before the current row is removed). An
    // exception from a handler reaches the caller of the operation unchanged.
    Handler BeforeInsert;
    Handler OnNewRecord;
    Handler BeforeDelete;
    // Run by post() (and so by every move or call that completes a pending
    // change) after the typed text is written into the fields and before
    // anything is stored; the pending change can be read through the fields.
    // Throwing stops the post: the row stays pending as it was. Changes
    // stored in a group (StoredChange) do not run it.
    Handler BeforePost;

    // ---- Fields ------------------------------------------------------------

    // Stored fields first, in file order, then lookup and calculated fields
    // in the order they were added.
    const std::vector<TField*>& fields() const { return fieldList_; }
    // The field whose field name equals `fieldName` without regard to case
    // (stored, lookup or calculated); nullptr when there is none.
    TField* findField(const QString& fieldName) const;
    // The same; throws "<name>: Champ '<fieldName>' non trouvé" when none.
    TField& fieldByName(const QString& fieldName) const;

    // Adds a lookup field (role Lookup) or a calculated field computed as a
    // lookup (role Calculated), named name() + fieldName. Before: the table
    // is closed; def.keyField names a stored field of this table;
    // def.lookupTable outlives this cursor and its lookupKeyField and
    // resultFields name stored fields of it.
    TField& addLookupField(const QString& fieldName, FieldType type, int size, const QString& label,
                           const LookupDef& def, FieldRole role = FieldRole::Lookup);

    // ---- Opening and closing -----------------------------------------------

    bool active() const { return table_ != nullptr; }
    // Read-only cursors open their files without write access (for tools
    // that only read, and for a program that cannot store anything); every
    // write then fails with the storage layer's message. With a reason
    // (`why`, a French sentence without final full stop), every change is
    // refused before anything is written or typed: edit(), append(),
    // insert(), deleteRecord(), emptyTable() and a post throw
    // "<name>: <why>" (cancel() and the moves still work). The files'
    // access takes effect at the next opening, the refusal at once.
    bool readOnly() const { return readOnly_; }
    const QString& readOnlyReason() const { return readOnlyReason_; }
    void setReadOnly(bool on, const QString& why = {}) {
        readOnly_ = on;
        readOnlyReason_ = on ? why : QString();
    }
    // setActive(true) is open(), setActive(false) is close().
    void setActive(bool on);
    // Opens the table file, its memo file and its production index, selects
    // the tag named by indexName() and moves to the first visible row (the
    // filter applies when filtered() is on). Does nothing on an open table.
    // Throws "<name>: " + the storage layer's message when a file cannot be
    // opened, "<name>: Index '<tag>' non trouvé" when the index has no such
    // tag, or the filter's refusal; the table then stays closed.
    void open();
    // Discards a pending change and closes. Nothing on a closed table.
    void close();
    // Opens the files again, keeping the state, the pending record, the
    // tag, the filter and the current row (the row near its place when it
    // is gone, in Browse): after a write that failed or a stored change that was rolled
    // back, so that the cursor shows the files as they are. A table whose
    // files cannot be opened again is closed, unless the store's connection
    // was lost (error number ENOTCONN): the cursor then stays as it was,
    // its pending record kept, and reads again once connected. Nothing on a
    // closed table.
    void reloadFiles() noexcept;
    // Reads again what the store holds, for changes others stored meanwhile
    // (another user of a shared database): keeps the state, the tag, the
    // filter and the current row; when that row is gone, the row now at its
    // place (the last one when it stood past the end). Bound controls hear
    // of a new data set and record. In Edit or Insert it does nothing and
    // answers false: the row being typed stays as it is, to be refreshed
    // after its post or cancel. Answers true otherwise (also on a closed
    // table, where there is nothing to read). Throws "<name>: " + the
    // store's message when the store cannot be read.
    bool refresh();
    // Deletes every row of the table (meant for a closed table; on an open
    // one a pending change is discarded first and no row stays current).
    void emptyTable();

    DataSetState state() const { return state_; }
    // Whether a change is pending: the table is in Edit or Insert.
    bool isEditing() const {
        return state_ == DataSetState::Edit || state_ == DataSetState::Insert;
    }
    // Whether a field was written since the edit or insert began.
    bool modified() const { return modified_; }
    // The end-of-table flag: true after next() from the last visible row,
    // after last(), and after first() on a table without visible rows.
    bool eof() const { return eof_; }

    // ---- Moving ------------------------------------------------------------
    // Each completes the pending change first.

    // First visible row; eof() is true when there is none, false otherwise.
    void first();
    // Next visible row; from the last row it stays and sets eof(). Does
    // nothing while eof() is true.
    void next();
    // Previous visible row; nothing on the first.
    void prior();
    // Last visible row; eof() becomes true.
    void last();
    // Row `row` of the current order, as rowCount() and currentRow() number
    // them while this call begins (in Insert, the pending row counts). Moving
    // to the current row does nothing; otherwise the pending change is
    // completed and the row that was shown at `row` becomes current (rows
    // past the end give the last row). eof() becomes false.
    void moveTo(int row);

    // ---- Rows, for grids ---------------------------------------------------

    // Visible rows, plus the pending row in Insert; 0 when closed.
    int rowCount() const;
    // The current row's position in that numbering; -1 when there is none.
    int currentRow() const;
    // Whether `row` is the pending new record.
    bool isPendingRow(int row) const;
    // Whether `row` is one of those rows (0 <= row < rowCount()), answered
    // without counting the rows after it where the store reads its orders
    // by pages (the server): a walk down the top rows of a long table (the
    // readings, newest first) ends there without a count of the table.
    bool hasRow(int row) const;
    // No visible stored row (a closed table counts as empty).
    bool isEmpty() const;

    // Calls fn(record) for every stored live record in the table file's
    // order, whatever the tag, the filter or the master range: a computation
    // over a whole table (the fleet overview) reads it once, in a few large
    // reads, and keeps none of it. The pending change is not seen (complete
    // it first); nothing moves. Before: every field fn reads belongs to this
    // table. Throws DataError naming the table when the file cannot be read
    // or a stored value is damaged; exceptions of fn reach the caller.
    void forEachStoredRecord(const std::function<void(const StoredFields&)>& fn) const;
    // The identifier a new row takes, from the store (OpenTable::nextId:
    // one past the largest in the folder, the identifier's sequence on the
    // server); nothing moves. Throws DataError naming the table when the
    // table has no identifier, its last identifier is damaged or the store
    // fails.
    qint64 nextId();
    // When the current tag's key is a leading field's part followed by the
    // rest (IKM_PK: the day, then the bus): calls fn(record) for the stored
    // live records holding `value` in `fieldName` (the readings of one bus,
    // newest day first), found through the key's rest that value gives, in
    // the tag's order, until fn answers false. Two index searches at most
    // for each leading part met, whatever the table's size; the tag's order
    // is not loaded, the filter not applied, the pending change not seen.
    // False, without calling fn, when the current tag has no leading field;
    // a value the field cannot hold has no record. Throws DataError naming
    // the table on an unknown field, a value of another type, damaged files.
    bool forEachWithKeyRest(const QString& fieldName, const QVariant& value,
                            const std::function<bool(const StoredFields&)>& fn) const;
    // When the visible rows are every stored live record of the current tag
    // (no filter): calls fn(record) for them from the last one back, until
    // fn answers false, the tag's order never read from its top (the oldest
    // readings of a long table cost what its newest cost); the pending
    // change is not seen. False, without calling fn, on a filtered cursor
    // or one without a tag (walk its rows instead). Throws DataError naming
    // the table on damaged files.
    bool forEachFromLast(const std::function<bool(const StoredFields&)>& fn) const;

    // ---- Editing -----------------------------------------------------------

    // Completes the pending change, runs BeforeInsert, starts a blank record
    // after the last visible row in state Insert, runs OnNewRecord, then marks
    // the record as not modified. An exception from BeforeInsert leaves the
    // table in Browse with no new record; one from OnNewRecord discards the
    // new record and returns to Browse; both reach the caller.
    void append();
    // The same, the new record standing before the row current after
    // BeforeInsert (at the top when there is none).
    void insert();
    // Browse -> Edit on the current row; nothing in Edit or Insert; on a table
    // without visible rows it inserts a new record instead.
    void edit();
    // Stores the pending record, modified or not, and returns to Browse; the
    // stored row is current (when the filter hides it, the row that now
    // stands where it was, else the one before). Bound controls write their
    // typed text first. Throws "<name>: L'ensemble de données n'est pas en
    // mode Edition ou Insertion" in Browse. A failing write leaves the
    // record pending.
    void post();
    // Discards the pending record and returns to Browse; nothing in Browse.
    // After discarding a new record the row at its place is current (the last
    // row after an append).
    void cancel();
    // Stores the pending change when there is one, as post() does; nothing
    // in Browse or on a closed table. What a window's "&Ok" does before it
    // closes.
    void postIfEditing() {
        if (isEditing()) post();
    }
    // In Insert: discards the new record only (no BeforeDelete). Otherwise:
    // throws "<name>: Impossible d'effectuer cette opération sur un ensemble
    // de données vide" without visible rows; runs BeforeDelete (whose
    // exception abandons the deletion); removes the current row (a pending
    // edit of it is not stored); the row that followed it becomes current,
    // or the one before when it was the last.
    void deleteRecord();
    // Completing the pending change (see above).
    void checkBrowseMode();
    // Computes the lookup and calculated fields of the current record again:
    // their lookup tables may have opened, closed or changed since the record
    // became current. Unlike a move, it completes nothing on the lookup
    // tables (a row being typed there stays pending). Bound controls hear of
    // each field whose value changed. Throws the first lookup's failure.
    void refreshLookupFields();

    // ---- Searching ---------------------------------------------------------

    // Completes the pending change, then looks among the visible rows, in the
    // current order, for the first row whose fields equal the values (exact;
    // text compared case-sensitively). `fieldNames` is one field name or
    // several separated by ";", matched without regard to case; `values` has
    // one value per field: text is converted to the field's type (refusals as
    // for typed text, empty text included), numbers, QDate and bool are taken
    // as they are, an invalid QVariant matches an empty field. On success the
    // row becomes current, eof() false, and it answers true; otherwise it
    // answers false and nothing moves. Throws "<name>: Champ '<f>' non trouvé"
    // for an unknown field.
    bool locate(const QString& fieldNames, const QVariant& value);
    bool locate(const QString& fieldNames, const QVariantList& values);
    // Whether any stored row of the table, whatever the filter, or the
    // pending record holds `value` in the field (converted as locate converts
    // it; an invalid QVariant looks for an empty field). Moves nothing and
    // completes nothing: a check that must not store what it checks. False on
    // a closed table; throws "<name>: Champ '<f>' non trouvé" for an unknown
    // field.
    bool holds(const QString& fieldName, const QVariant& value) const;
    // The row (numbered as rowCount() numbers them) that locate would make
    // current for one field and value, without moving or completing
    // anything; -1 when there is none. Throws as locate does.
    int findRow(const QString& fieldName, const QVariant& value) const;

    // ---- Filter, index, master link ----------------------------------------

    const QString& filter() const { return filterText_; }
    // Records the filter text; on an open table it completes the pending
    // change and, when filtering is on, applies the text and moves to the
    // first row. The only form accepted is a field name, "=" and a number
    // ("ana_bus_id =5"), meaning equality; an empty text lets every row
    // through. Anything else is refused ("<name>: Filtre '<text>' refusé ...")
    // and leaves the filter as it was.
    void setFilter(const QString& text);
    bool filtered() const { return filtered_; }
    // Records the flag; on an open table it completes the pending change,
    // turns the filter on or off and moves to the first row, even when the
    // flag does not change. A refused filter text leaves the flag as it was.
    void setFiltered(bool on);

    const QString& indexName() const { return indexName_; }
    // Records the tag name; on an open table it completes the pending change
    // and orders the rows by that tag (names compared without regard to case;
    // "" for the order of the table file), keeping the current row. Throws
    // "<name>: Index '<tag>' non trouvé" for an unknown tag, leaving the order.
    void setIndexName(const QString& tag);
    void setIndexName(const cat::Tag& tag) { setIndexName(tag.text<QString>()); }

    TDataSource* masterSource() const { return masterSource_; }
    const QString& masterFields() const { return masterFields_; }
    // Master-detail links: the program never makes one; windows clear them and
    // identifier allocation saves, clears and restores the master source.
    // Setting a property to its present value, or clearing it, is accepted;
    // making a link is refused with "<name>: Liaison maître-détail non prise
    // en charge".
    void setMasterSource(TDataSource* source);
    void setMasterFields(const QString& fields);

    // ---- Data sources ------------------------------------------------------

    // Called by TDataSource when it is bound to or unbound from this table.
    void attach(TDataSource* source);
    void detach(TDataSource* source);
    // While disabled (calls nest), bound controls get no notification; the
    // last enableControls() sends one notification of each kind (state, data
    // set, record) when anything changed meanwhile.
    void disableControls();
    void enableControls();

  private:
    friend class TField;

    struct Filter {
        int field = -1;
        double value = 0;
    };

    // Opens the table again (the same tag): orders, lookup structures and
    // filtered rows read afresh. Throws the store's dbase::Error; the cursor
    // is unchanged when the opening fails.
    void reopen();

    // ---- Visible rows (TTableRows.cpp) ----
    uint32_t baseCount() const;
    uint32_t baseRecnoAt(uint32_t pos) const;
    uint32_t basePositionOf(uint32_t recno) const;  // TableOrder::npos if not live
    uint32_t visibleCount() const;
    uint32_t visibleRecnoAt(uint32_t pos) const;
    uint32_t visibleRecnoOrNone(uint32_t pos) const;   // 0 past the end
    uint32_t visiblePositionOf(uint32_t recno) const;  // npos if not visible
    uint32_t recnoAtRow(int row) const;                // 0 for the pending row
    void buildNatural();
    void rebuildFilteredRows();
    bool passesFilter(uint32_t recno) const;
    Filter parseFilter(const QString& text) const;
    const TableOrder* findTag(const QString& name) const;
    // ---- Searching (TTableSearch.cpp) ----
    // A field's lookup structure (value -> live records), built by one pass at first use.
    ValueIndex& valueIndex(int field) const;
    // The first visible row, in the current order, whose fields equal the
    // values; 0 when none. Never moves, never completes anything.
    uint32_t findFirst(const std::vector<int>& fields,
                       const std::vector<dbase::FieldValue>& values) const;
    bool rowMatches(uint32_t recno, const std::vector<int>& fields,
                    const std::vector<std::string>& keys) const;
    // The keys (ValueIndex::key) of record recno's values in the fields that
    // have a lookup structure, by field: what a write must take out of them.
    std::unordered_map<int, std::string> indexedKeys(uint32_t recno) const;
    // Keeps the lookup structures, the natural order and the filtered rows in
    // step with a write of record recno: `before` holds indexedKeys() taken
    // before the write (nullptr for an append); `removed` for a deletion.
    void afterWrite(uint32_t recno, const std::unordered_map<int, std::string>* before,
                    bool removed);

    // ---- Values ----
    dbase::FieldValue storedValue(uint32_t recno, int field) const;
    dbase::FieldValue currentValue(const TField& f) const;
    dbase::FieldValue valueAtRow(int row, const TField& f) const;
    dbase::FieldValue pendingValue(int field) const;
    void writeField(TField& f, const dbase::FieldValue& v);
    const dbase::FieldDesc* fieldDesc(int field) const;
    dbase::Codepage codepage() const;
    dbase::FieldValue convertForSearch(const TField& f, const QVariant& v) const;
    // Computes a lookup field for the record whose key is `key`; when
    // `complete`, the lookup table's pending change is completed first.
    dbase::FieldValue computeLookup(const TField& f, const dbase::FieldValue& key,
                                    bool complete) const;
    // Recomputes the lookup fields of the current record, completing each
    // lookup table's pending change first when `complete`; the first
    // exception is returned, not
    // thrown, so that the caller can notify before passing it on.
    std::exception_ptr refreshLookups(bool complete = true);
    std::exception_ptr refreshLookupsKeyedBy(const TField& key);

    // ---- State helpers ----
    void requireActive() const;
    void requireEditing() const;
    // Throws "<name>: <readOnlyReason()>" when changes are refused.
    void requireChangesAllowed() const;
    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void rethrow(const std::exception& e) const;
    // Makes recno current (0: none), recomputes the lookup fields and
    // notifies the bound controls (the data set too when `dataSetChanged`, the
    // state too when `stateChanged`); then rethrows a lookup's failure.
    void moveCurrent(uint32_t recno, bool dataSetChanged = false, bool stateChanged = false);
    // The visible row at min(pos, last), or 0 when there is none.
    uint32_t recnoNear(uint32_t pos) const;
    void beginInsert(bool atEnd);
    void storePending();
    // After a write the store has stored (recno: the row written, the row
    // removed): what placing the cursor met (the connection lost right
    // after the write) is no failure of the write. The cursor is in Browse
    // on the row, or near its place, read again (after connecting again);
    // while the server is away it stays as it was until the reconnection
    // refreshes it.
    void placeAfterStored(uint32_t recno) noexcept;
    void discardPending();
    void updateRecord();

    // ---- Notifications ----
    enum class Event { State, DataSet, Record };
    void notify(Event e);
    void notifyField(TField* f);

    const TableSchema& schema_;
    TableStore& store_;
    const Conversions& conv_;
    QString name_;

    std::vector<std::unique_ptr<TField>> ownedFields_;
    std::vector<TField*> fieldList_;
    std::vector<TField*> lookupFields_;
    std::vector<dbase::FieldValue> lookupValues_;

    std::unique_ptr<OpenTable> table_;
    bool readOnly_ = false;
    QString readOnlyReason_;
    const TableOrder* tag_ = nullptr;  // nullptr: the order of the table file
    std::vector<uint32_t> natural_;
    bool naturalBuilt_ = false;
    mutable std::unordered_map<int, std::unique_ptr<ValueIndex>> valueIndexes_;

    QString indexName_;
    QString filterText_;
    bool filtered_ = false;
    bool filterActive_ = false;
    Filter filter_;
    std::vector<uint32_t> filteredRows_;  // in base order

    TDataSource* masterSource_ = nullptr;
    QString masterFields_;

    DataSetState state_ = DataSetState::Inactive;
    uint32_t cur_ = 0;  // current record; 0 when none
    bool eof_ = true;
    bool modified_ = false;
    std::unique_ptr<RowImage> pending_;  // in Edit and Insert
    int insertRow_ = 0;                  // the pending new row's position in Insert

    std::vector<TDataSource*> sources_;
    int disableCount_ = 0;
    bool changedWhileDisabled_ = false;
};

}  // namespace corvanel
