// A field object of a table cursor: one stored field of the table file, or a
// lookup or calculated field computed from another table.
//
// Field objects are owned by their TTable and live as long as it does. They
// are named after the cursor and the field ("TbusBUS_ID"). Reading gives the
// value of the cursor's current record (the pending record in Edit or
// Insert); a closed table, a table without rows and an empty field read as
// empty. Writing needs the table in Edit or Insert and marks the record as
// modified, even when the value is the same as before.
//
// Text conversions go through the table's Conversions: numbers in the general
// number format, dates in the short date format, booleans "Vrai"/"Faux".
// Typed text that a field refuses raises DataError with one of the refusal
// messages, without the cursor's name; nothing is written then.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/dbase/FieldCodec.h"
#include "database/store/StoredRecord.h"

namespace dbase {
class DbfTable;
class Table;
}  // namespace dbase

namespace corvanel {

class TTable;

enum class FieldRole { Data, Lookup, Calculated };

// How a lookup (or a calculated lookup) field finds its value: the row of
// lookupTable whose lookupKeyField equals this table's keyField, and there the
// resultFields, joined by separator when there are several.
struct LookupDef {
    QString keyField;
    TTable* lookupTable = nullptr;
    QString lookupKeyField;
    QStringList resultFields;
    QString separator;
    // Whether computing the field first completes the lookup table's pending
    // change (the rule for every lookup of the catalogue). Off for fields
    // that only show a value, so that moving the cursor that shows them
    // never stores or discards a change pending in the lookup table.
    bool completesLookupTable = true;
};

class TField {
  public:
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // "TbusBUS_ID"
    const QString& name() const { return name_; }
    // "BUS_ID"
    const QString& fieldName() const { return fieldName_; }
    // The display label; may be empty.
    const QString& label() const { return label_; }
    // The display label, or the field name when there is none: the text of
    // a grid column's title and of the refusal messages.
    QString displayLabel() const { return label_.isEmpty() ? fieldName_ : label_; }
    FieldType type() const { return type_; }
    FieldRole role() const { return role_; }
    bool isData() const { return role_ == FieldRole::Data; }
    // Characters of a string field; 0 for other types.
    int size() const { return size_; }
    // Index of the field in the table file; -1 for lookup and calculated fields.
    int fieldIndex() const { return index_; }
    TTable& dataSet() const { return *table_; }

    // Lookup and calculated fields: how the value is found.
    const LookupDef& lookup() const { return lookup_; }
    // The key field of a lookup field (null for data fields).
    TField* keyField() const { return key_; }

    // ---- Reading the current record ------------------------------------

    bool isNull() const;
    // The value as text: "" when empty; numbers in the general format, dates
    // in the short format, booleans "Vrai"/"Faux", memos their text.
    QString asString() const;
    // Empty numbers read 0; floats are rounded to the nearest whole number.
    // Throws DataError for a date, boolean or memo field, or for a string
    // field whose text is not a whole number.
    qint64 asInteger() const;
    double asFloat() const;
    // Empty reads false. Throws DataError for a non-boolean field.
    bool asBoolean() const;
    // A null QDate when empty. Throws DataError for a non-date field.
    QDate asDate() const;
    QDateTime asDateTime() const;
    // The typed value: double, qint64, QString, QDate or bool; an invalid
    // QVariant when empty.
    QVariant value() const;

    // ---- Reading a row of the current order, without moving -------------

    // The value at row `row` of the table's current order (0 .. rowCount-1,
    // the pending new row included). Lookup and calculated fields are
    // searched without completing anything on their lookup table. Empty for
    // a row out of range.
    QString textAt(int row) const;
    QVariant valueAt(int row) const;
    // Typed reads at a row, for computations over many rows: the number of a
    // numeric field (nullopt when empty or not a number), the day of a date
    // field (a null QDate when empty or not a date).
    std::optional<double> numberAt(int row) const;
    QDate dateAt(int row) const;

    // ---- Writing the pending record --------------------------------------

    // Converts typed text to the field's type and writes it; empty text empties
    // the field (a string field holds ""). Refusals: the three messages of
    // Conversions for numbers, dates and booleans; the range message for a
    // small integer out of -32768..32767 or a number too large for its
    // storage; "entière" for a fraction in a whole-number field; too long or
    // not storable for text. A lookup field's text selects the lookup row
    // whose result equals it and writes that row's key into the key field.
    void setAsString(const QString& text);
    void setAsInteger(qint64 v);
    void setAsFloat(double v);
    void setAsBoolean(bool v);
    // A null date empties the field.
    void setAsDate(const QDate& d);
    void setAsDateTime(const QDateTime& dt);
    // An invalid QVariant empties the field; a string goes through setAsString.
    void setValue(const QVariant& v);
    void clear();

    // ---- Lookup lists (lookup fields only) -------------------------------

    // Before a drop-down list opens: moves the lookup table's current row to
    // the row of the present key, or to its first row when no row has it.
    void prepareLookupList();
    // The user chose the row `row` of the lookup table's current order:
    // puts this table into Edit (starting a new record on a table without
    // rows) and writes that row's key into the key field.
    void chooseLookupRow(int row);

  private:
    friend class TTable;
    friend class StoredFields;
    TField(TTable* table, QString name, QString fieldName, QString label, FieldType type,
           FieldRole role, int size, int index);

    // Converts a value for this data field, checking range, width and code
    // page. Throws DataError with a refusal message.
    dbase::FieldValue fromText(const QString& text) const;
    dbase::FieldValue fromNumber(double v, const QString& typed) const;
    // setAsInteger and setAsFloat: v into a numeric field, `text` (v as the
    // program writes it) into a text field; refused as `asWhat` otherwise.
    void setAsNumber(double v, const QString& text, const char* asWhat);
    void checkText(const QString& text) const;
    QString text(const dbase::FieldValue& v) const;
    QVariant variant(const dbase::FieldValue& v) const;
    void write(const dbase::FieldValue& v);
    [[noreturn]] void wrongType(const char* asWhat) const;
    // The id of row `row` when this field may be read there straight from
    // the store (numberAt, dateAt); 0 for the pending row, the record being
    // edited and fields that are not stored.
    uint32_t storedIdAt(int row) const;

    TTable* table_;
    QString name_;
    QString fieldName_;
    QString label_;
    FieldType type_;
    FieldRole role_;
    int size_;
    int index_;
    LookupDef lookup_;
    TField* key_ = nullptr;
    int lookupSlot_ = -1;  // index of the computed value in the table's lookup values
};

// A stored record as TTable::forEachStoredRecord passes it, read through the
// cursor's field objects: typed reads of its stored fields, as numberAt and
// dateAt read a row (empty: nullopt or a null QDate; a lookup or calculated
// field reads empty). Valid during the call only. Throws dbase::Error
// (Corrupt) naming the file and the record when the stored bytes are not a
// value of the field's type.
class StoredFields {
  public:
    explicit StoredFields(const StoredRecord& r) : r_(r) {}
    uint32_t recno() const { return r_.recno(); }
    std::optional<double> number(const TField& f) const;
    // An identifier or a reference: the number rounded to a whole one.
    std::optional<qint64> reference(const TField& f) const;
    QDate date(const TField& f) const;
    // The field's text as textAt gives it; a memo's text is read from the
    // memo file (so a scan reads memos only for the records it asks about).
    QString text(const TField& f) const;
    // A boolean field holding true.
    bool isTrue(const TField& f) const;

  private:
    dbase::FieldValue value(const TField& f) const;
    int wholeNumber(const TField& f, int64_t& out) const;

    const StoredRecord& r_;
};

}  // namespace corvanel
