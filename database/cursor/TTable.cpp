// Table cursor: opening and closing, moving, the record states, field values
// and lookup fields, notifications.
#include "database/cursor/TTable.h"

#include <algorithm>
#include <cerrno>

#include "database/cursor/TDataSource.h"
#include "database/dbase/Error.h"
#include "database/store/RowConflict.h"
#include "database/store/ValueIndex.h"

namespace corvanel {

namespace {

// The position meaning not among the visible rows, as visiblePositionOf returns it.
constexpr uint32_t npos = TableOrder::npos;

// Whether a stored field's file type suits the application type.
bool typeFits(FieldType t, char fileType) {
    switch (t) {
        case FieldType::Float:
        case FieldType::SmallInt:
        case FieldType::Integer:
            // SmallInt and Integer accept the same file types as Float, N and F fields included.
            return fileType == 'N' || fileType == 'F' || fileType == 'I' || fileType == 'O' ||
                   fileType == '+';
        case FieldType::String:
            return fileType == 'C';
        case FieldType::Memo:
            return fileType == 'M';
        case FieldType::Date:
            return fileType == 'D';
        case FieldType::Boolean:
            return fileType == 'L';
    }
    return false;
}

// A write another user's change stood in the way of: the cursor shows the
// table as it is stored now (the pending record kept, unless its row is
// gone) and the user hears why nothing was stored, without the cursor's name.
[[noreturn]] void refusedByOthers(TTable& t, const RowConflict& c, ConflictAt write) {
    // reloadFiles never throws, so the DataError with the conflict message is always the one
    // raised.
    t.reloadFiles();
    throw DataError(QString::fromStdString(conflictMessage(t.schema(), c, write)));
}

}  // namespace

TTable::TTable(const TableSchema& schema, TableStore& store, const Conversions& conversions)
    : schema_(schema),
      store_(store),
      conv_(conversions),
      name_(QString::fromStdString(schema.cursor)),
      indexName_(QString::fromStdString(schema.tag.name)) {
    // One data field object per schema field, in schema order, with the schema position as a
    // provisional file index that open replaces.
    int i = 0;
    for (const FieldSchema& fs : schema.fields) {
        const QString fieldName = QString::fromStdString(fs.storage.name);
        const FieldType type = fieldTypeOf(fs.kind);
        const int size = type == FieldType::String ? fs.storage.length : 0;
        // ownedFields_ holds ownership; fieldList_ keeps the order findField searches, data fields
        // first and lookup fields as they are added.
        ownedFields_.push_back(std::unique_ptr<TField>(
            new TField(this, name_ + fieldName, fieldName, QString::fromStdString(fs.label), type,
                       FieldRole::Data, size, i++)));
        fieldList_.push_back(ownedFields_.back().get());
    }
}

TTable::~TTable() {
    // Iterates over a copy, so a source leaving the list during setDataSet does not disturb the
    // loop; each source is left without a data set.
    for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->setDataSet(nullptr);
}

std::string TTable::filePath() const {
    return store_.location(schema_);
}

// ---- Fields ----------------------------------------------------------------

TField* TTable::findField(const QString& fieldName) const {
    // Case-insensitive, first match wins, so a lookup field named like an earlier field is never
    // found.
    for (TField* f : fieldList_)
        if (f->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

TField& TTable::fieldByName(const QString& fieldName) const {
    TField* f = findField(fieldName);
    if (!f) fail(QStringLiteral("Champ '%1' non trouvé").arg(fieldName));
    return *f;
}

TField& TTable::addLookupField(const QString& fieldName, FieldType type, int size,
                               const QString& label, const LookupDef& def, FieldRole role) {
    TField* key = findField(def.keyField);
    // The key must be a data field of this table; the new field gets index -1 and a Null slot in
    // lookupValues_, filled at the next lookup refresh.
    if (!key || !key->isData() || !def.lookupTable)
        fail(QStringLiteral("Champ '%1' non trouvé").arg(def.keyField));
    auto* f = new TField(this, name_ + fieldName, fieldName, label, type, role, size, -1);
    ownedFields_.push_back(std::unique_ptr<TField>(f));
    f->lookup_ = def;
    f->key_ = key;
    f->lookupSlot_ = int(lookupFields_.size());
    lookupFields_.push_back(f);
    lookupValues_.emplace_back(dbase::Null{});
    fieldList_.push_back(f);
    return *f;
}

const dbase::FieldDesc* TTable::fieldDesc(int field) const {
    // Null while closed or for computed fields (index -1).
    if (!table_ || field < 0) return nullptr;
    return &table_->field(field);
}

dbase::Codepage TTable::codepage() const {
    // Cp1252 while closed, so text can be checked before opening.
    return table_ ? table_->codepage() : dbase::Codepage::Cp1252;
}

// ---- Errors ----------------------------------------------------------------

void TTable::fail(const QString& message) const {
    // Every cursor error starts with the cursor's name and a colon.
    throw DataError(name_ + QStringLiteral(": ") + message);
}

void TTable::rethrow(const std::exception& e) const {
    fail(QString::fromUtf8(e.what()));
}

void TTable::requireActive() const {
    if (!table_)
        fail(QStringLiteral(
            "Impossible d'effectuer cette opération sur un ensemble de données fermé"));
}

void TTable::requireEditing() const {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        fail(QStringLiteral("L'ensemble de données n'est pas en mode Edition ou Insertion"));
}

void TTable::requireChangesAllowed() const {
    // readOnlyReason_ is both the flag and the message: any non-empty reason refuses every change.
    if (!readOnlyReason_.isEmpty()) fail(readOnlyReason_);
}

// ---- Opening and closing ---------------------------------------------------

void TTable::setActive(bool on) {
    if (on)
        open();
    else
        close();
}

void TTable::open() {
    // Opening an open table does nothing.
    if (table_) return;
    std::unique_ptr<OpenTable> t;
    try {
        // The files are opened for writing unless readOnly_ is set.
        t = store_.openTable(schema_, !readOnly_);
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    // Field objects follow the fields of the file by name.
    for (TField* f : fieldList_) {
        if (!f->isData()) continue;
        // Data fields are matched to the file's columns by name, so the schema order need not
        // match the file; a missing or mistyped column refuses the open before table_ is set.
        const int index = t->fieldIndex(f->fieldName().toStdString());
        if (index < 0) fail(QStringLiteral("Champ '%1' non trouvé").arg(f->fieldName()));
        if (!typeFits(f->type(), t->field(index).type))
            fail(QStringLiteral("Le champ '%1' du fichier n'a pas le type attendu")
                     .arg(f->fieldName()));
        f->index_ = index;
    }
    const TableOrder* tag = nullptr;
    if (!indexName_.isEmpty()) {
        tag = t->order(indexName_.toStdString());
        if (!tag) fail(QStringLiteral("Index '%1' non trouvé").arg(indexName_));
    }
    // Only from here is the cursor open, so a failure below must undo it.
    table_ = std::move(t);
    tag_ = tag;
    try {
        // Without a tag the natural order is built at once; the filter is active only when its
        // text names a field (field >= 0).
        if (!tag_) buildNatural();
        filterActive_ = false;
        if (filtered_) {
            filter_ = parseFilter(filterText_);
            filterActive_ = filter_.field >= 0;
        }
        rebuildFilteredRows();
    } catch (...) {
        table_.reset();
        tag_ = nullptr;
        natural_.clear();
        naturalBuilt_ = false;
        valueIndexes_.clear();
        filterActive_ = false;
        throw;
    }
    state_ = DataSetState::Browse;
    modified_ = false;
    // The first visible row becomes current, or none with eof_ set on an empty view; all three
    // notifications go out.
    const uint32_t first = visibleRecnoOrNone(0);
    eof_ = first == 0;
    moveCurrent(first, true, true);
}

void TTable::reopen() {
    // Opens the files again and rebuilds every order; errors come out as dbase::Error for callers
    // to handle.
    auto t = store_.openTable(schema_, !readOnly_);
    const TableOrder* tag = nullptr;
    if (tag_) {
        tag = t->order(tag_->name());
        if (!tag) throw dbase::Error::invalid("Index '" + tag_->name() + "' non trouvé");
    }
    // tag_ is cleared before the old table is released, so it never points into a destroyed table,
    // then set to the new table's tag of the same name.
    tag_ = nullptr;
    table_ = std::move(t);
    tag_ = tag;
    // Cached orders and value indexes belong to the old files and are dropped.
    natural_.clear();
    naturalBuilt_ = false;
    valueIndexes_.clear();
    if (!tag_) buildNatural();
    rebuildFilteredRows();
}

void TTable::reloadFiles() noexcept {
    if (!table_) return;
    bool stateChanged = false;
    bool failed = false;
    bool lost = false;
    // Where the current row stood, for the row near it when it is gone (the
    // table as the failed write left it may not say: the first row then).
    uint32_t oldPos = npos;
    try {
        if (cur_) oldPos = visiblePositionOf(cur_);
    } catch (...) {
    }
    try {
        reopen();
        // When the current record is gone or filtered out, the row at its old position or the
        // nearest one becomes current; an Edit is abandoned then, while an Insert keeps its
        // pending record.
        if (cur_ && (!table_->isLive(cur_) || visiblePositionOf(cur_) == npos)) {
            cur_ = recnoNear(oldPos == npos ? 0 : oldPos);
            if (cur_ == 0) eof_ = true;
            if (state_ == DataSetState::Edit) {
                state_ = DataSetState::Browse;
                pending_.reset();
                modified_ = false;
                stateChanged = true;
            }
        }
    } catch (const dbase::Error& e) {
        failed = true;
        // An I/O error with ENOTCONN marks a lost connection.
        lost = e.kind() == dbase::Error::Kind::Io && e.code() == ENOTCONN;
    } catch (...) {
        failed = true;
    }
    if (!failed) {
        refreshLookups(false);  // a lookup that fails shows empty; nothing to tell here
        if (stateChanged) notify(Event::State);
        notify(Event::DataSet);
        notify(Event::Record);
        return;
    }
    // The server is away: what the cursor read still matches what is
    // stored (the write failed), and the row being typed stays.
    if (lost) return;
    // The files cannot be read again: the cursor closes rather than show
    // what the abandoned change left in memory.
    try {
        close();
    } catch (...) {
    }
}

// Does nothing and returns false while editing, so a pending record is never lost to a refresh;
// true otherwise, closed tables included.
bool TTable::refresh() {
    if (!table_) return true;
    if (isEditing()) return false;
    const uint32_t pos = cur_ ? visiblePositionOf(cur_) : npos;
    try {
        reopen();
        uint32_t r = cur_;
        if (r && (!table_->isLive(r) || visiblePositionOf(r) == npos))
            r = recnoNear(pos == npos ? 0 : pos);
        // eof_ is recomputed only when the current row changed.
        if (r != cur_) eof_ = r == 0;
        moveCurrent(r, true);
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    return true;
}

// Drops every cached order, the pending record and the lookup values; closing a closed table sends
// no notification.
void TTable::close() {
    if (!table_) return;
    table_.reset();
    tag_ = nullptr;
    natural_.clear();
    naturalBuilt_ = false;
    valueIndexes_.clear();
    filteredRows_.clear();
    filterActive_ = false;
    pending_.reset();
    modified_ = false;
    state_ = DataSetState::Inactive;
    cur_ = 0;
    eof_ = true;
    for (auto& v : lookupValues_) v = dbase::Null{};
    notify(Event::State);
    notify(Event::DataSet);
}

void TTable::emptyTable() {
    requireChangesAllowed();
    // While closed, the files are opened only for this removal and released at the end of the
    // statement; the cursor stays closed.
    if (!table_) {
        try {
            store_.openTable(schema_, true)->removeAll();
        } catch (const dbase::Error& e) {
            rethrow(e);
        }
        return;
    }
    // Any Edit or Insert is dropped without storing.
    const bool wasEditing = state_ != DataSetState::Browse;
    pending_.reset();
    modified_ = false;
    state_ = DataSetState::Browse;
    try {
        table_->removeAll();
    } catch (const dbase::Error& e) {
        // A failed removal reloads the files so the cursor shows what was left, then reports the
        // error.
        reloadFiles();
        rethrow(e);
    }
    // Value indexes are emptied in place rather than dropped.
    for (auto& [field, index] : valueIndexes_) index->clear();
    natural_.clear();
    filteredRows_.clear();
    eof_ = true;
    // No row stays current; State is notified only when an edit was abandoned.
    moveCurrent(0, true, wasEditing);
}

// ---- Moving ----------------------------------------------------------------

void TTable::moveCurrent(uint32_t recno, bool dataSetChanged, bool stateChanged) {
    // Lookups for the new record are computed first; a failing one leaves its slot Null, the
    // notifications still go out, and the first failure is thrown last. eof_ is left to the
    // callers.
    cur_ = recno;
    std::exception_ptr failure = refreshLookups();
    if (stateChanged) notify(Event::State);
    if (dataSetChanged) notify(Event::DataSet);
    notify(Event::Record);
    if (failure) std::rethrow_exception(failure);
}

void TTable::first() {
    requireActive();
    checkBrowseMode();
    const uint32_t r = visibleRecnoOrNone(0);
    eof_ = r == 0;
    moveCurrent(r);
}

void TTable::next() {
    requireActive();
    checkBrowseMode();
    // At eof next does nothing; past the last row it sets eof_ without moving or notifying.
    if (eof_) return;
    const uint32_t p = visiblePositionOf(cur_);
    // A current record that is no longer visible also ends at eof.
    const uint32_t r = p == npos ? 0 : visibleRecnoOrNone(p + 1);
    if (r == 0) {
        eof_ = true;
        return;
    }
    moveCurrent(r);
}

void TTable::prior() {
    requireActive();
    checkBrowseMode();
    const uint32_t p = visiblePositionOf(cur_);
    // prior does nothing on the first row or when the current record is not visible.
    if (p == npos || p == 0) return;
    eof_ = false;
    moveCurrent(visibleRecnoAt(p - 1));
}

void TTable::last() {
    requireActive();
    checkBrowseMode();
    const uint32_t n = visibleCount();
    // eof_ is set even when a last row exists, so a following next does nothing.
    eof_ = true;
    moveCurrent(n ? visibleRecnoAt(n - 1) : 0);
}

void TTable::moveTo(int row) {
    requireActive();
    const int count = rowCount();
    if (count == 0) return;
    // Out-of-range rows are clamped, e.g. row 12 of 5 rows goes to row 4.
    row = std::clamp(row, 0, count - 1);
    if (row == currentRow()) return;
    const uint32_t target = recnoAtRow(row);
    if (target == 0) return;  // the pending row is current already
    // A pending change is completed or dropped only when the cursor really moves.
    checkBrowseMode();
    eof_ = false;
    // If storing the pending change took the target out of the view, the cursor stays where it is.
    moveCurrent(visiblePositionOf(target) != npos ? target : cur_);
}

// ---- Editing ---------------------------------------------------------------

void TTable::append() {
    requireActive();
    requireChangesAllowed();
    checkBrowseMode();
    // BeforeInsert runs after any pending change is completed; a throw from it prevents the
    // insert.
    if (BeforeInsert) BeforeInsert(*this);
    beginInsert(true);
}

void TTable::insert() {
    requireActive();
    requireChangesAllowed();
    checkBrowseMode();
    if (BeforeInsert) BeforeInsert(*this);
    beginInsert(false);
}

void TTable::beginInsert(bool atEnd) {
    uint32_t row = 0;
    // The pending row stands at the end of the view for append, at the current row for insert, or
    // at row 0 when nothing is current.
    if (atEnd) {
        row = visibleCount();
    } else if (cur_ != 0) {
        row = visiblePositionOf(cur_);
        if (row == npos) row = 0;
    }
    try {
        pending_ = table_->blank();
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    insertRow_ = int(row);
    state_ = DataSetState::Insert;
    modified_ = false;
    eof_ = false;
    // cur_ is unchanged; State, DataSet and Record are notified as the pending row appears.
    moveCurrent(cur_, true, true);
    try {
        // Values set by OnNewRecord do not count as changes, since modified_ is reset after it, so
        // a new record the user leaves untouched is dropped by checkBrowseMode; if OnNewRecord
        // throws, the new record is dropped.
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        discardPending();
        throw;
    }
    modified_ = false;
}

void TTable::edit() {
    requireActive();
    // Already editing: nothing happens and the pending record is kept.
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    requireChangesAllowed();
    // On a view without rows, edit starts an insert instead.
    if (visibleCount() == 0) {
        insert();
        return;
    }
    try {
        // image copies the current record into the pending buffer; another user's change to the
        // row is refused through refusedByOthers.
        pending_ = table_->image(cur_);
    } catch (const RowConflict& c) {
        refusedByOthers(*this, c, ConflictAt::Edit);
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    state_ = DataSetState::Edit;
    modified_ = false;
    // Only State is notified: the shown values are unchanged.
    notify(Event::State);
}

void TTable::updateRecord() {
    for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->updateRecord();
}

void TTable::post() {
    requireActive();
    requireEditing();
    updateRecord();
    // A throw from BeforePost stops the post; nothing is stored then.
    if (BeforePost) BeforePost(*this);
    storePending();
}

void TTable::storePending() {
    // Checked here too because checkBrowseMode reaches storePending without going through post.
    requireChangesAllowed();
    if (state_ == DataSetState::Insert) {
        uint32_t recno = 0;
        try {
            recno = table_->insert(*pending_);
        } catch (const RowConflict& c) {
            refusedByOthers(*this, c, ConflictAt::Insert);
        } catch (const dbase::Error& e) {
            reloadFiles();
            rethrow(e);
        }
        // insertRow_ is taken before the state changes, for the row near where the new record was
        // typed.
        const uint32_t row = uint32_t(insertRow_);
        state_ = DataSetState::Browse;
        pending_.reset();
        modified_ = false;
        uint32_t r = 0;
        try {
            // If afterWrite fails the record is already stored, so placeAfterStored makes it
            // current and reloads the files.
            afterWrite(recno, nullptr, false);
            // The new record becomes current when the view shows it, else the row at the insert
            // position.
            r = visiblePositionOf(recno) != npos ? recno : recnoNear(row);
        } catch (const dbase::Error&) {
            placeAfterStored(recno);
            return;
        }
        if (r == 0) eof_ = true;
        try {
            moveCurrent(r, true, true);
        } catch (const std::exception&) {
            // Stored: a lookup that cannot be read now (the connection lost
            // right after the write) is read again at the refresh.
        }
        return;
    }
    // Edit
    const uint32_t oldPos = visiblePositionOf(cur_);
    std::unordered_map<int, std::string> before;
    try {
        before = indexedKeys(cur_);
        table_->update(cur_, *pending_);
    } catch (const RowConflict& c) {
        refusedByOthers(*this, c, ConflictAt::Update);
    } catch (const dbase::Error& e) {
        reloadFiles();
        rethrow(e);
    }
    state_ = DataSetState::Browse;
    pending_.reset();
    modified_ = false;
    uint32_t r = 0;
    try {
        afterWrite(cur_, &before, false);
        r = visiblePositionOf(cur_) != npos ? cur_ : recnoNear(oldPos == npos ? 0 : oldPos);
    } catch (const dbase::Error&) {
        placeAfterStored(cur_);
        return;
    }
    if (r == 0) eof_ = true;
    try {
        moveCurrent(r, true, true);
    } catch (const std::exception&) {
        // Stored: as for an insert.
    }
}

// Never throws: the stored record is made current by id, and reloadFiles rebuilds the orders.
void TTable::placeAfterStored(uint32_t recno) noexcept {
    cur_ = recno;
    eof_ = false;
    reloadFiles();  // reads again, connecting again first
    try {
        notify(Event::State);
    } catch (...) {
        // A control that cannot read the row now reads it at the refresh.
    }
}

void TTable::cancel() {
    if (!table_) return;
    // Cancelling outside Edit or Insert does nothing.
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    discardPending();
}

void TTable::discardPending() {
    // After a cancelled insert the cursor goes to the row near where the pending row stood, and
    // DataSet is notified since that row leaves the view; an abandoned Edit keeps the same record.
    const bool inserting = state_ == DataSetState::Insert;
    state_ = DataSetState::Browse;
    pending_.reset();
    modified_ = false;
    uint32_t r = cur_;
    if (inserting) {
        r = recnoNear(uint32_t(insertRow_));
        if (r == 0) eof_ = true;
    }
    moveCurrent(r, inserting, true);
}

void TTable::deleteRecord() {
    requireActive();
    // In Insert, deleting only drops the pending record; nothing reaches the file.
    if (state_ == DataSetState::Insert) {
        discardPending();
        return;
    }
    if (visibleCount() == 0)
        fail(QStringLiteral(
            "Impossible d'effectuer cette opération sur un ensemble de données vide"));
    requireChangesAllowed();
    if (BeforeDelete) BeforeDelete(*this);
    const uint32_t recno = cur_;
    const uint32_t pos = visiblePositionOf(recno);
    // A current record that has left the view is refused as on an empty table.
    if (recno == 0 || pos == npos)
        fail(QStringLiteral(
            "Impossible d'effectuer cette opération sur un ensemble de données vide"));
    std::unordered_map<int, std::string> before;
    try {
        before = indexedKeys(recno);
        table_->remove(recno);
    } catch (const RowConflict& c) {
        refusedByOthers(*this, c, ConflictAt::Remove);
    } catch (const dbase::Error& e) {
        reloadFiles();
        rethrow(e);
    }
    const bool wasEditing = state_ == DataSetState::Edit;
    state_ = DataSetState::Browse;
    pending_.reset();
    modified_ = false;
    uint32_t r = 0;
    try {
        afterWrite(recno, &before, true);
        // The row now at the deleted row's position becomes current, or the nearest one; eof_ is
        // set when none remains.
        r = recnoNear(pos);
    } catch (const dbase::Error&) {
        placeAfterStored(recno);
        return;
    }
    eof_ = r == 0;
    // State is notified only when an Edit was abandoned.
    moveCurrent(r, true, wasEditing);
}

void TTable::checkBrowseMode() {
    requireActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    // updateRecord on the sources may itself end the edit, so the state is tested again.
    updateRecord();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    // An untouched Edit or Insert is dropped rather than stored, without BeforePost.
    if (!modified_) {
        discardPending();
        return;
    }
    if (BeforePost) BeforePost(*this);
    storePending();
}

// ---- Filter, index, master link --------------------------------------------

void TTable::setFilter(const QString& text) {
    // While closed only the text is kept; open parses it.
    if (!table_) {
        filterText_ = text;
        return;
    }
    checkBrowseMode();
    // With filtering off the text is kept for later and nothing moves.
    if (!filtered_) {
        filterText_ = text;
        return;
    }
    // The text is parsed before any state changes.
    const Filter f = parseFilter(text);
    filterText_ = text;
    filter_ = f;
    filterActive_ = f.field >= 0;
    rebuildFilteredRows();
    const uint32_t r = visibleRecnoOrNone(0);
    eof_ = r == 0;
    // Every filter change moves to the first visible row.
    moveCurrent(r, true);
}

void TTable::setFiltered(bool on) {
    if (!table_) {
        filtered_ = on;
        return;
    }
    checkBrowseMode();
    Filter f;
    if (on) f = parseFilter(filterText_);
    filtered_ = on;
    filter_ = f;
    filterActive_ = on && f.field >= 0;
    rebuildFilteredRows();
    const uint32_t r = visibleRecnoOrNone(0);
    eof_ = r == 0;
    moveCurrent(r, true);
}

void TTable::setIndexName(const QString& tagName) {
    if (!table_) {
        indexName_ = tagName;
        return;
    }
    checkBrowseMode();
    const TableOrder* tag = nullptr;
    if (!tagName.isEmpty()) {
        tag = findTag(tagName);
        if (!tag) fail(QStringLiteral("Index '%1' non trouvé").arg(tagName));
    } else if (!naturalBuilt_) {
        buildNatural();
    }
    const bool sameOrder = tag == tag_;
    indexName_ = tagName;
    if (sameOrder) return;  // the same tag under another spelling: nothing moves
    tag_ = tag;
    rebuildFilteredRows();
    // The same record stays current in the new order.
    moveCurrent(cur_, true);
}

void TTable::setMasterSource(TDataSource* source) {
    if (source == masterSource_) return;
    // Only clearing is accepted; any source is refused.
    if (source) fail(QStringLiteral("Liaison maître-détail non prise en charge"));
    masterSource_ = nullptr;
}

void TTable::setMasterFields(const QString& fields) {
    if (fields == masterFields_) return;
    if (!fields.isEmpty()) fail(QStringLiteral("Liaison maître-détail non prise en charge"));
    masterFields_.clear();
}

// ---- Values ----------------------------------------------------------------

dbase::FieldValue TTable::storedValue(uint32_t recno, int field) const {
    try {
        return table_->get(recno, field);
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
}

void TTable::forEachStoredRecord(const std::function<void(const StoredFields&)>& fn) const {
    requireActive();
    try {
        // Each record is wrapped in a StoredFields valid only during fn; storage errors from the
        // scan or from fn's reads come out as a DataError with the cursor's name.
        table_->forEachRecord([&](const StoredRecord& r) { fn(StoredFields(r)); });
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
}

qint64 TTable::nextId() {
    requireActive();
    try {
        return table_->nextId();
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
}

dbase::FieldValue TTable::pendingValue(int field) const {
    try {
        return table_->imageValue(*pending_, field);
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
}

dbase::FieldValue TTable::currentValue(const TField& f) const {
    if (!table_) return dbase::Null{};
    // Computed fields read their cached slot, filled when the record changes or its key is
    // written.
    if (!f.isData()) return lookupValues_[size_t(f.lookupSlot_)];
    // In Edit or Insert data fields read the pending image, whatever row is current.
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        return pendingValue(f.index_);
    if (cur_ == 0) return dbase::Null{};
    return storedValue(cur_, f.index_);
}

dbase::FieldValue TTable::valueAtRow(int row, const TField& f) const {
    if (!table_ || row < 0) return dbase::Null{};
    // The pending row and the record being edited read their pending values; other rows are read
    // from the store, with lookups computed on the fly without completing the lookup table.
    if (isPendingRow(row)) return currentValue(f);
    const uint32_t recno = recnoAtRow(row);  // 0 past the last row
    if (recno == 0) return dbase::Null{};
    if (state_ == DataSetState::Edit && recno == cur_) return currentValue(f);
    if (!f.isData()) return computeLookup(f, storedValue(recno, f.key_->index_), false);
    return storedValue(recno, f.index_);
}

void TTable::writeField(TField& f, const dbase::FieldValue& v) {
    requireEditing();
    try {
        // Only the pending image changes; the file is written at post.
        table_->setImageValue(*pending_, f.index_, v);
    } catch (const dbase::Error& e) {
        rethrow(e);
    }
    // modified_ is set even when v equals the old value.
    modified_ = true;
    notifyField(&f);
    // Lookups keyed by this field are recomputed and notified; the first failure is thrown after
    // the write has taken effect.
    std::exception_ptr failure = refreshLookupsKeyedBy(f);
    if (failure) std::rethrow_exception(failure);
}

dbase::FieldValue TTable::computeLookup(const TField& f, const dbase::FieldValue& key,
                                        bool complete) const {
    TTable* lt = f.lookup_.lookupTable;
    if (!lt || !lt->active()) return dbase::Null{};
    // Completing first posts or drops the lookup table's pending change, so the search sees stored
    // rows.
    if (complete) lt->checkBrowseMode();
    if (dbase::isNull(key)) return dbase::Null{};
    TField* lookupKey = lt->findField(f.lookup_.lookupKeyField);
    if (!lookupKey || !lookupKey->isData()) return dbase::Null{};
    // The first row whose key matches wins; no match gives Null.
    const uint32_t r = lt->findFirst({lookupKey->index_}, {key});
    if (r == 0) return dbase::Null{};
    if (f.lookup_.resultFields.size() == 1) {
        TField* result = lt->findField(f.lookup_.resultFields.front());
        if (!result || !result->isData()) return dbase::Null{};
        dbase::FieldValue v = lt->storedValue(r, result->index_);
        // An Integer lookup turns a stored double into a rounded int64, e.g. 7.0 into 7.
        if (f.type_ == FieldType::Integer)
            if (const auto* d = std::get_if<double>(&v)) return int64_t(std::llround(*d));
        return v;
    }
    // Several result fields become one string of their texts joined by separator, e.g. "A", "B"
    // and " - " give "A - B"; an unknown field adds an empty part.
    QStringList parts;
    for (const QString& name : f.lookup_.resultFields) {
        TField* result = lt->findField(name);
        parts << (result && result->isData() ? result->text(lt->storedValue(r, result->index_))
                                             : QString());
    }
    return parts.join(f.lookup_.separator).toStdString();
}

// Recomputes every lookup slot from the current key; a failing slot becomes Null and only the
// first exception is returned, for the caller to throw after notifying.
std::exception_ptr TTable::refreshLookups(bool complete) {
    std::exception_ptr failure;
    for (TField* f : lookupFields_) {
        dbase::FieldValue& slot = lookupValues_[size_t(f->lookupSlot_)];
        try {
            slot = computeLookup(*f, currentValue(*f->key_),
                                 complete && f->lookup().completesLookupTable);
        } catch (...) {
            slot = dbase::Null{};
            if (!failure) failure = std::current_exception();
        }
    }
    return failure;
}

void TTable::refreshLookupFields() {
    // Only the lookup fields whose value differs from this copy are notified.
    const std::vector<dbase::FieldValue> before = lookupValues_;
    std::exception_ptr failure = refreshLookups(false);
    for (TField* f : lookupFields_) {
        const auto slot = size_t(f->lookupSlot_);
        if (lookupValues_[slot] != before[slot]) notifyField(f);
    }
    if (failure) std::rethrow_exception(failure);
}

std::exception_ptr TTable::refreshLookupsKeyedBy(const TField& key) {
    std::exception_ptr failure;
    for (TField* f : lookupFields_) {
        // Only lookups keyed by this field are recomputed, each notified even when unchanged.
        if (f->key_ != &key) continue;
        dbase::FieldValue& slot = lookupValues_[size_t(f->lookupSlot_)];
        try {
            slot = computeLookup(*f, currentValue(key), f->lookup().completesLookupTable);
        } catch (...) {
            slot = dbase::Null{};
            if (!failure) failure = std::current_exception();
        }
        notifyField(f);
    }
    return failure;
}

// ---- Notifications ---------------------------------------------------------

void TTable::attach(TDataSource* source) {
    // Attaching the same source twice has no effect.
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(source);
}

void TTable::detach(TDataSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void TTable::disableControls() {
    ++disableCount_;
}

void TTable::enableControls() {
    // Unbalanced enable calls are ignored; the outermost one sends State, DataSet and Record once,
    // and only if something was notified while disabled.
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0 && changedWhileDisabled_) {
        changedWhileDisabled_ = false;
        notify(Event::State);
        notify(Event::DataSet);
        notify(Event::Record);
    }
}

void TTable::notify(Event e) {
    // While disabled, events are not queued: only the fact that one happened is kept.
    if (disableCount_ > 0) {
        changedWhileDisabled_ = true;
        return;
    }
    for (TDataSource* s : std::vector<TDataSource*>(sources_)) {
        switch (e) {
            case Event::State:
                emit s->stateChanged();
                break;
            case Event::DataSet:
                emit s->dataSetChanged();
                break;
            case Event::Record:
                emit s->recordChanged();
                break;
        }
    }
}

void TTable::notifyField(TField* f) {
    if (disableCount_ > 0) {
        changedWhileDisabled_ = true;
        return;
    }
    for (TDataSource* s : std::vector<TDataSource*>(sources_)) emit s->fieldChanged(f);
}

}  // namespace corvanel
