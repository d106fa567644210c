// One stored record as a table store's scan hands it out (OpenTable::
// forEachRecord, forEachWithKeyRest): raw reads of its stored fields by their
// place in the table's field list. The table cursors read it through their
// field objects (StoredFields in cursor/TField.h).
//
// Two kinds: a record of the table file, read straight from its bytes (the
// folder's), and a row handed out decoded (the server's: every field's value
// in the table's field order, memos as their text). Valid during the call
// that passes it only.
#pragma once

#include <cstdint>
#include <vector>

#include "database/dbase/DbfTable.h"
#include "database/dbase/FieldCodec.h"
#include "database/dbase/Table.h"

namespace corvanel {

class StoredRecord {
  public:
    // A row a store hands out decoded. Before: values outlives the record.
    StoredRecord(uint32_t id, const std::vector<dbase::FieldValue>& values)
        : recno_(id), values_(&values) {}
    // A record of the table file at `rec`, the bytes of record `recno`.
    // Before: the table, its file and the bytes outlive the record.
    StoredRecord(const dbase::Table& table, const dbase::DbfTable& dbf, uint32_t recno,
                 const uint8_t* rec)
        : table_(&table), dbf_(&dbf), recno_(recno), rec_(rec) {}

    // The record's number in the file, or the row's identifier.
    uint32_t recno() const { return recno_; }
    // True for a row handed out decoded.
    bool decoded() const { return values_ != nullptr; }

    // The stored value of field `field` (a memo's block number in the file,
    // its text in a decoded row). Throws dbase::Error (Corrupt) naming the
    // file and the record when the stored bytes are not a value of the
    // field's type.
    dbase::FieldValue value(int field) const {
        if (values_) return (*values_)[size_t(field)];
        return dbf_->decodeStored(recno_, rec_, field);
    }
    // dbase::DbfTable::wholeNumber on a stored N or F field of the file's
    // record (1 read, 0 empty, -1 not a whole number there); -1 for a
    // decoded row.
    int wholeNumber(int field, int64_t& out) const {
        if (values_) return -1;
        return dbf_->wholeNumber(rec_, field, out);
    }
    // dbase::DbfTable::storedDate on a D field of the file's record (1 read,
    // 0 empty, -1 read it with value()); -1 for a decoded row.
    int storedDate(int field, dbase::Date& out) const {
        if (values_) return -1;
        return dbf_->storedDate(rec_, field, out);
    }
    // A memo field's text: read from the memo file for a file's record (so a
    // scan reads memos only for the records it asks about), the value for a
    // decoded row.
    dbase::FieldValue memo(int field) const {
        if (values_) return (*values_)[size_t(field)];
        return table_->get(recno_, field);
    }

  private:
    const dbase::Table* table_ = nullptr;
    const dbase::DbfTable* dbf_ = nullptr;
    uint32_t recno_;
    const uint8_t* rec_ = nullptr;
    const std::vector<dbase::FieldValue>* values_ = nullptr;
};

}  // namespace corvanel
