/*
 * Implements the field objects of a table cursor: reading a field of the current record or of any
 * row, turning typed text and program values into stored values, and writing them through the
 * owning TTable. Reads go through TTable::currentValue or valueAtRow and then through text or
 * variant to become a QString or QVariant. numberAt and dateAt first try the record's bytes, using
 * storedIdAt. Writes run fromText or fromNumber to check and convert, then write, which refuses
 * lookup and calculated fields before TTable::writeField. Lookup fields are set through their key
 * field, and StoredFields gives the same typed reads over a StoredRecord during a scan.
 */
#include "database/cursor/TField.h"

#include <cmath>

#include "database/cursor/DataError.h"
#include "database/cursor/TTable.h"
#include "database/dbase/Codepage.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/FieldCodec.h"
#include "database/dbase/Table.h"

namespace corvanel {

namespace {

// Copies year, month and day unchanged; QDate makes an invalid date of a combination that does not
// exist.
QDate toQDate(const dbase::Date& d) {
    return QDate(d.year, d.month, d.day);
}

// True for values with no fractional part, e.g. 12.0 but not 12.5; NaN fails, infinities pass, so
// callers that care test isfinite or the magnitude as well.
bool isWhole(double v) {
    return std::trunc(v) == v;
}

// Only double and int64_t count as numbers; a string, date, boolean or null gives nullopt, so the
// typed row reads never parse text.
std::optional<double> numberOf(const dbase::FieldValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<int64_t>(&v)) return double(*i);
    return std::nullopt;
}

// A null QDate for anything but a stored date, text held in a date field included.
QDate dateOf(const dbase::FieldValue& v) {
    if (const auto* d = std::get_if<dbase::Date>(&v)) return toQDate(*d);
    return QDate();
}

}  // namespace

// index is the field's position in the file for data fields, replaced by the index found by name
// when the table opens, and -1 for lookup and calculated fields.
TField::TField(TTable* table, QString name, QString fieldName, QString label, FieldType type,
               FieldRole role, int size, int index)
    : table_(table),
      name_(std::move(name)),
      fieldName_(std::move(fieldName)),
      label_(std::move(label)),
      type_(type),
      role_(role),
      size_(size),
      index_(index) {}

// Throws through TTable::fail, so this message carries the cursor's name, unlike the DataError
// refusals this file throws directly.
void TField::wrongType(const char* asWhat) const {
    table_->fail(QStringLiteral("Impossible d'utiliser le champ '%1' comme %2")
                     .arg(displayLabel(), QString::fromUtf8(asWhat)));
}

// ---- Text of a value -------------------------------------------------------

QString TField::text(const dbase::FieldValue& v) const {
    // Null reads as empty text for every type. A variant that does not match the field's declared
    // type falls through to the final string test, so stored text still shows in any field.
    if (dbase::isNull(v)) return {};
    const Conversions& conv = table_->conversions();
    switch (type_) {
        case FieldType::Float:
            // Float fields use the table's general number format; int64 values are widened to
            // double first.
            if (const auto* d = std::get_if<double>(&v)) return conv.formatNumber(*d);
            if (const auto* i = std::get_if<int64_t>(&v)) return conv.formatNumber(double(*i));
            break;
        case FieldType::SmallInt:
        case FieldType::Integer:
            // A double in a whole-number field is rounded with llround, e.g. 3.6 shows as 4 and
            // 2.5 as 3.
            if (const auto* d = std::get_if<double>(&v)) return QString::number(std::llround(*d));
            if (const auto* i = std::get_if<int64_t>(&v)) return QString::number(*i);
            break;
        case FieldType::String:
        case FieldType::Memo:
            if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
            break;
        case FieldType::Date:
            if (const auto* d = std::get_if<dbase::Date>(&v)) return conv.formatDate(toQDate(*d));
            // A date field holding text shows that text as stored.
            if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
            break;
        case FieldType::Boolean:
            if (const auto* b = std::get_if<bool>(&v)) return Conversions::formatBoolean(*b);
            break;
    }
    if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
    return {};
}

// The QVariant type follows the stored variant rather than the field type, except that a double in
// a SmallInt or Integer field becomes a rounded qint64.
QVariant TField::variant(const dbase::FieldValue& v) const {
    if (dbase::isNull(v)) return {};
    if (const auto* d = std::get_if<double>(&v)) {
        if (type_ == FieldType::SmallInt || type_ == FieldType::Integer)
            return QVariant(qint64(std::llround(*d)));
        return QVariant(*d);
    }
    if (const auto* i = std::get_if<int64_t>(&v)) return QVariant(qint64(*i));
    if (const auto* s = std::get_if<std::string>(&v)) return QVariant(QString::fromStdString(*s));
    if (const auto* d = std::get_if<dbase::Date>(&v)) return QVariant(toQDate(*d));
    if (const auto* b = std::get_if<bool>(&v)) return QVariant(*b);
    return {};
}

// ---- Reading ---------------------------------------------------------------

bool TField::isNull() const {
    // The current value is the pending image in Edit or Insert, the stored record otherwise, or
    // the cached lookup value for computed fields.
    return dbase::isNull(table_->currentValue(*this));
}

QString TField::asString() const {
    return text(table_->currentValue(*this));
}

QVariant TField::value() const {
    return variant(table_->currentValue(*this));
}

// Row reads go through valueAtRow, which computes lookup fields without completing the lookup
// table's pending change.
QString TField::textAt(int row) const {
    return text(table_->valueAtRow(row, *this));
}

QVariant TField::valueAt(int row) const {
    return variant(table_->valueAtRow(row, *this));
}

uint32_t TField::storedIdAt(int row) const {
    // A stored row is read from the record's bytes, as a scan reads it; the
    // pending row, the record being edited and lookup fields go the general
    // way.
    const TTable& t = *table_;
    // No stored id for a computed field, a closed table or the pending new row.
    if (!isData() || !t.table_ || t.isPendingRow(row)) return 0;
    // recnoAtRow gives 0 past the last row, so such a row also returns 0 here.
    const uint32_t recno = t.recnoAtRow(row);
    // The record being edited must be read from its pending image, not from its stored bytes.
    if (t.state_ == DataSetState::Edit && recno == t.cur_) return 0;
    return recno;
}

std::optional<double> TField::numberAt(int row) const {
    // Fractions and what the bytes do not tell go the general way.
    const TTable& t = *table_;
    if (const uint32_t recno = storedIdAt(row)) {
        int64_t whole = 0;
        int read = -1;
        try {
            // wholeNumber returns 1 with whole set when the bytes hold a whole number and 0 for an
            // empty field; any other result falls through to the general read below, which also
            // handles fractions.
            read = t.table_->wholeNumber(recno, index_, whole);
        } catch (const dbase::Error& e) {
            // rethrow always throws, as a DataError prefixed with the cursor's name, so read is
            // never used after a failure.
            t.rethrow(e);
        }
        if (read == 1) return double(whole);
        if (read == 0) return std::nullopt;
    }
    return numberOf(t.valueAtRow(row, *this));
}

// Same two-step read as numberAt: storedDate answers 1 with the day, 0 for an empty field, and
// anything else falls back to valueAtRow.
QDate TField::dateAt(int row) const {
    const TTable& t = *table_;
    if (const uint32_t recno = storedIdAt(row)) {
        dbase::Date day;
        int read = -1;
        try {
            read = t.table_->storedDate(recno, index_, day);
        } catch (const dbase::Error& e) {
            t.rethrow(e);
        }
        if (read == 1) return toQDate(day);
        if (read == 0) return QDate();
    }
    return dateOf(t.valueAtRow(row, *this));
}

// Computed fields have no stored bytes, so every StoredFields read of them gives empty.
dbase::FieldValue StoredFields::value(const TField& f) const {
    if (!f.isData()) return dbase::Null{};
    return r_.value(f.fieldIndex());
}

// -1 for computed fields, which number and reference then take through value(), itself Null for
// them.
int StoredFields::wholeNumber(const TField& f, int64_t& out) const {
    if (!f.isData()) return -1;
    return r_.wholeNumber(f.fieldIndex(), out);
}

std::optional<double> StoredFields::number(const TField& f) const {
    int64_t whole = 0;
    // 1: the whole number read from the bytes; 0: empty; anything else: the full decoded value,
    // fractions included.
    switch (wholeNumber(f, whole)) {
        case 1:
            return double(whole);
        case 0:
            return std::nullopt;
        default:
            return numberOf(value(f));
    }
}

std::optional<qint64> StoredFields::reference(const TField& f) const {
    int64_t whole = 0;
    switch (wholeNumber(f, whole)) {
        case 1:
            return whole;
        case 0:
            return std::nullopt;
        default:
            // A fraction is rounded to the nearest whole number, e.g. 41.6 gives 42.
            if (const auto v = numberOf(value(f))) return std::llround(*v);
            return std::nullopt;
    }
}

QDate StoredFields::date(const TField& f) const {
    // Computed fields skip the byte read and end in dateOf(Null), a null QDate.
    if (f.isData()) {
        dbase::Date day;
        switch (r_.storedDate(f.fieldIndex(), day)) {
            case 1:
                return toQDate(day);
            case 0:
                return QDate();
            default:
                break;
        }
    }
    return dateOf(value(f));
}

QString StoredFields::text(const TField& f) const {
    // Computed fields read as empty text in a scan; their lookup is never computed here.
    if (!f.isData()) return {};
    if (f.type() == FieldType::Memo) return f.text(r_.memo(f.fieldIndex()));
    return f.text(value(f));
}

// Only a stored true counts; null, false and non-boolean values all give false.
bool StoredFields::isTrue(const TField& f) const {
    const dbase::FieldValue v = value(f);
    const auto* b = std::get_if<bool>(&v);
    return b && *b;
}

// Null reads 0. Text is parsed with the table's number format; text that does not parse throws a
// DataError without the cursor's name, while a date or boolean value ends in wrongType, which adds
// it.
double TField::asFloat() const {
    const dbase::FieldValue v = table_->currentValue(*this);
    if (dbase::isNull(v)) return 0;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (const auto* s = std::get_if<std::string>(&v)) {
        const QString t = QString::fromStdString(*s);
        const auto n = table_->conversions().readNumber(t);
        if (!n) throw DataError(Conversions::notAFloatMessage(t, displayLabel()));
        return *n;
    }
    wrongType("nombre");
}

qint64 TField::asInteger() const {
    const dbase::FieldValue v = table_->currentValue(*this);
    if (dbase::isNull(v)) return 0;
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        // Magnitudes of 9.2e18 and above do not fit a qint64 after rounding and are refused;
        // infinities are caught here too.
        if (std::fabs(*d) >= 9.2e18) wrongType("entier");
        return std::llround(*d);
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        const QString t = QString::fromStdString(*s);
        const auto n = table_->conversions().readNumber(t);
        if (!n) throw DataError(Conversions::notAFloatMessage(t, displayLabel()));
        // Text must parse and be whole: text reading 12 passes, text reading 12.5 is refused as
        // not an integer.
        if (!isWhole(*n) || std::fabs(*n) >= 9.2e18)
            throw DataError(Conversions::notAnIntegerMessage(t, displayLabel()));
        return qint64(*n);
    }
    wrongType("entier");
}

bool TField::asBoolean() const {
    // The type test precedes the read, so a non-boolean field throws even when empty; an empty
    // boolean field reads false.
    if (type_ != FieldType::Boolean) wrongType("booléen");
    const dbase::FieldValue v = table_->currentValue(*this);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    return false;
}

QDate TField::asDate() const {
    if (type_ != FieldType::Date) wrongType("date");
    const dbase::FieldValue v = table_->currentValue(*this);
    if (const auto* d = std::get_if<dbase::Date>(&v)) return toQDate(*d);
    return {};
}

QDateTime TField::asDateTime() const {
    // Midnight of the stored day; an empty day gives an invalid QDateTime.
    const QDate d = asDate();
    if (!d.isValid()) return {};
    return QDateTime(d, QTime(0, 0));
}

// ---- Checking and converting values ------------------------------------------

void TField::checkText(const QString& t) const {
    // The whole text is encoded once in the table's code page (Cp1252 while the table is closed);
    // only when that fails is it scanned character by character to name the culprit.
    const dbase::Codepage cp = table_->codepage();
    const std::string utf8 = t.toStdString();
    const auto encoded = dbase::encodeText(utf8, cp);
    if (!encoded) {
        // Name the first character the table's character set cannot hold.
        for (qsizetype i = 0; i < t.size();) {
            // A surrogate pair is tested as one character, so a character beyond the basic plane
            // is never split into halves.
            const qsizetype len = t[i].isHighSurrogate() && i + 1 < t.size() ? 2 : 1;
            const QString c = t.mid(i, len);
            if (!dbase::encodeText(c.toStdString(), cp))
                throw DataError(Conversions::characterNotStorableMessage(t, displayLabel(), c));
            i += len;
        }
        // Reached when each character encodes alone but the whole text does not; the message then
        // names no character.
        throw DataError(Conversions::characterNotStorableMessage(t, displayLabel(), QString()));
    }
    if (type_ == FieldType::String) {
        const dbase::FieldDesc* d = table_->fieldDesc(index_);
        // The width counts encoded bytes against the file's field length, or size_ when no file
        // description is available.
        const int width = d ? d->length : size_;
        if (int(encoded->size()) > width)
            throw DataError(Conversions::textTooLongMessage(t, displayLabel(), width));
    }
}

dbase::FieldValue TField::fromNumber(double v, const QString& typed) const {
    // NaN and infinities are refused as not a number, and the message quotes the text as typed.
    if (!std::isfinite(v)) throw DataError(Conversions::notAFloatMessage(typed, displayLabel()));
    // Turns -0.0 into +0.0 (the comparison is true for both), so negative zero is never stored.
    if (v == 0) v = 0;
    // A SmallInt must be whole and within -32768..32767 and skips the storage check below.
    if (type_ == FieldType::SmallInt) {
        if (!isWhole(v)) throw DataError(Conversions::notAnIntegerMessage(typed, displayLabel()));
        if (v < -32768 || v > 32767)
            throw DataError(table_->conversions().rangeMessage(v, displayLabel(), -32768, 32767));
        return v;
    }
    // Float: what the storage can hold.
    const dbase::FieldDesc* d = table_->fieldDesc(index_);
    if (d && (d->type == 'N' || d->type == 'F')) {
        const int decimals = d->decimals;
        if (decimals == 0 && !isWhole(v))
            throw DataError(Conversions::notAnIntegerMessage(typed, displayLabel()));
        // With length 4 and 1 decimal: intDigits = 4 - 2 = 2, step = 0.1, max = 99.9, min = -9.9;
        // the minimum has one digit fewer, leaving a position for the minus sign.
        const int intDigits = d->length - (decimals > 0 ? decimals + 1 : 0);
        const double step = std::pow(10.0, -decimals);
        const double max = std::pow(10.0, intDigits) - step;
        const double min = -(std::pow(10.0, intDigits - 1) - step);
        // The range test uses v rounded to the field's decimals, e.g. 99.96 rounds to 100.0 and is
        // refused; v itself is returned unrounded.
        const double rounded = std::round(v / step) * step;
        if (rounded > max || rounded < min)
            throw DataError(table_->conversions().rangeMessage(v, displayLabel(), min, max));
    }
    return v;
}

dbase::FieldValue TField::fromText(const QString& t) const {
    const Conversions& conv = table_->conversions();
    switch (type_) {
        case FieldType::Float:
        case FieldType::SmallInt:
        case FieldType::Integer: {
            // Blank or space-only text empties a numeric field.
            if (t.trimmed().isEmpty()) return dbase::Null{};
            const auto n = conv.readNumber(t);
            if (!n) throw DataError(Conversions::notAFloatMessage(t, displayLabel()));
            return fromNumber(*n, t);
        }
        case FieldType::String:
        case FieldType::Memo:
            // The text is checked before the empty test, and empty text stores Null.
            checkText(t);
            if (t.isEmpty()) return dbase::Null{};
            return t.toStdString();
        case FieldType::Date: {
            if (t.trimmed().isEmpty()) return dbase::Null{};
            const auto d = conv.readDate(t);
            // The date refusal message does not name the field.
            if (!d) throw DataError(Conversions::notADateMessage(t));
            return dbase::Date{d->year(), d->month(), d->day()};
        }
        case FieldType::Boolean:
            switch (Conversions::readBoolean(t)) {
                case Conversions::BooleanText::Empty:
                    return dbase::Null{};
                case Conversions::BooleanText::False:
                    return false;
                case Conversions::BooleanText::True:
                    return true;
                case Conversions::BooleanText::Invalid:
                    throw DataError(Conversions::notABooleanMessage(t, displayLabel()));
            }
    }
    // Reached only for a type or a boolean reading that none of the cases lists.
    return dbase::Null{};
}

// ---- Writing ---------------------------------------------------------------

void TField::write(const dbase::FieldValue& v) {
    // The conversion has already run when write is called, so a computed field given bad text
    // reports the conversion error first; these two refusals carry the cursor's name.
    if (role_ == FieldRole::Calculated)
        table_->fail(QStringLiteral("Le champ '%1' est calculé et ne peut pas être modifié")
                         .arg(displayLabel()));
    if (role_ == FieldRole::Lookup)
        table_->fail(QStringLiteral("Le champ '%1' se modifie par le choix d'une ligne de sa liste")
                         .arg(displayLabel()));
    table_->writeField(*this, v);
}

// A lookup field's own value is never written: the text is searched in the lookup table's first
// result field, and the found row's key goes into this table's key field.
void TField::setAsString(const QString& t) {
    if (role_ == FieldRole::Lookup) {
        TTable* lt = lookup_.lookupTable;
        if (t.isEmpty()) {
            // Emptying the key field through clear also recomputes the lookups keyed by it.
            key_->clear();
            return;
        }
        TField* result =
            lt && lt->active() ? lt->findField(lookup_.resultFields.value(0)) : nullptr;
        TField* lookupKey = lt && lt->active() ? lt->findField(lookup_.lookupKeyField) : nullptr;
        uint32_t r = 0;
        if (result && lookupKey && result->isData() && lookupKey->isData())
            r = lt->findFirst({result->index_}, {lt->convertForSearch(*result, QVariant(t))});
        // A closed lookup table or a missing or computed field also leaves r at 0 and ends here,
        // so lt and lookupKey are set when used below.
        if (r == 0)
            table_->fail(QStringLiteral("'%1' ne figure pas dans la liste du champ '%2'")
                             .arg(t, displayLabel()));
        const dbase::FieldValue key = lt->storedValue(r, lookupKey->index_);
        // The key goes through setValue, so it is converted and checked as any value written to
        // the key field.
        key_->setValue(lookupKey->variant(key));
        return;
    }
    write(fromText(t));
}

void TField::setAsNumber(double v, const QString& text, const char* asWhat) {
    switch (type_) {
        case FieldType::Float:
        case FieldType::SmallInt:
            write(fromNumber(v, text));
            return;
        // A String or Memo field takes the text form instead of the number, so its code page and
        // width checks apply.
        case FieldType::String:
        case FieldType::Memo:
            setAsString(text);
            return;
        default:
            wrongType(asWhat);
    }
}

void TField::setAsInteger(qint64 v) {
    // The text is the plain decimal form of v, used by text fields and by refusal messages.
    setAsNumber(double(v), QString::number(v), "entier");
}

void TField::setAsFloat(double v) {
    // The text uses the table's number format.
    setAsNumber(v, table_->conversions().formatNumber(v), "nombre");
}

void TField::setAsBoolean(bool v) {
    switch (type_) {
        case FieldType::Boolean:
            write(v);
            return;
        case FieldType::String:
        case FieldType::Memo:
            // A text field receives the boolean's display text.
            setAsString(Conversions::formatBoolean(v));
            return;
        default:
            wrongType("booléen");
    }
}

void TField::setAsDate(const QDate& d) {
    switch (type_) {
        case FieldType::Date:
            // An invalid QDate empties the field rather than being refused.
            if (!d.isValid())
                write(dbase::Null{});
            else
                write(dbase::Date{d.year(), d.month(), d.day()});
            return;
        case FieldType::String:
        case FieldType::Memo:
            setAsString(table_->conversions().formatDate(d));
            return;
        default:
            wrongType("date");
    }
}

void TField::setAsDateTime(const QDateTime& dt) {
    // The time of day is dropped.
    setAsDate(dt.isValid() ? dt.date() : QDate());
}

void TField::setValue(const QVariant& v) {
    // Invalid and null variants empty the field; others are dispatched on their exact type, and
    // any type not listed, strings included, goes through its text.
    if (!v.isValid() || v.isNull()) {
        clear();
        return;
    }
    switch (v.metaType().id()) {
        case QMetaType::Bool:
            setAsBoolean(v.toBool());
            return;
        case QMetaType::QDate:
            setAsDate(v.toDate());
            return;
        case QMetaType::QDateTime:
            setAsDateTime(v.toDateTime());
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            // UInt and UShort also go through toLongLong.
            setAsInteger(v.toLongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            setAsFloat(v.toDouble());
            return;
        default:
            setAsString(v.toString());
    }
}

void TField::clear() {
    // A lookup field is emptied through its key field.
    if (role_ == FieldRole::Lookup) {
        key_->clear();
        return;
    }
    write(dbase::Null{});
}

// ---- Lookup lists ------------------------------------------------------------

void TField::prepareLookupList() {
    // Runs for lookup and calculated fields alike; a closed lookup table leaves everything as it
    // is.
    if (role_ == FieldRole::Data) return;
    TTable* lt = lookup_.lookupTable;
    if (!lt || !lt->active()) return;
    // Completes or drops any change pending in the lookup table before its cursor moves.
    lt->checkBrowseMode();
    TField* lookupKey = lt->findField(lookup_.lookupKeyField);
    const dbase::FieldValue key = table_->currentValue(*key_);
    uint32_t r = 0;
    // An empty key or a missing key field sends the list to the first row.
    if (lookupKey && lookupKey->isData() && !dbase::isNull(key))
        r = lt->findFirst({lookupKey->index_}, {key});
    if (r == 0) {
        lt->first();
        return;
    }
    // eof_ is cleared here because moveCurrent leaves it untouched.
    lt->eof_ = false;
    lt->moveCurrent(r);
}

void TField::chooseLookupRow(int row) {
    if (role_ != FieldRole::Lookup) return;
    TTable* lt = lookup_.lookupTable;
    if (!lt || !lt->active()) return;
    // moveTo completes or drops a change pending in the lookup table when the row differs from the
    // current one.
    lt->moveTo(row);
    // fieldByName throws when the lookup key field is missing.
    TField& lookupKey = lt->fieldByName(lookup_.lookupKeyField);
    const QVariant key = lookupKey.value();
    // edit starts an insert on a table without rows and does nothing when already editing; the key
    // is written afterwards.
    table_->edit();
    key_->setValue(key);
}

}  // namespace corvanel
