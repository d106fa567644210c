// Field descriptors and the encoding of field values inside a record.
//
// A record is the deletion-flag byte followed by the fields in descriptor
// order. decodeField/encodeField convert one field between its stored bytes
// and a FieldValue; nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/dbase/Codepage.h"
#include "database/dbase/Dates.h"

namespace dbase {

struct FieldDesc {
    std::string name;  // as stored, upper case for dBase III/IV
    char type = 'C';   // C N F D L M B G I + O @
    uint8_t length = 0;
    uint8_t decimals = 0;
    uint32_t offset = 0;  // from the start of the record (the flag byte is at 0)

    bool isMemo() const { return type == 'M' || type == 'B' || type == 'G'; }
};

// A memo field's value inside the record: the first block of its text in the
// memo file (never 0; an empty memo decodes as Null).
struct MemoBlock {
    uint32_t block = 0;
    friend bool operator==(const MemoBlock&, const MemoBlock&) = default;
};

// A level-7 timestamp: a day and the milliseconds since its midnight.
struct Timestamp {
    Date date;
    int64_t msOfDay = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};

// Text is UTF-8, without the trailing blanks of the stored form; a blank C
// field reads as Null (so "" is stored as blanks and reads back as Null).
// Numbers of N, F and O fields read as doubles (an N field may be written
// from an int64_t, exactly); I and + fields are integers. Negative zero is
// stored as zero.
using FieldValue =
    std::variant<Null, std::string, double, int64_t, Date, bool, MemoBlock, Timestamp>;

inline bool isNull(const FieldValue& v) {
    return std::holds_alternative<Null>(v);
}

// Checks a descriptor's type, width and decimals; "" when they are sound,
// otherwise what is wrong, in French.
std::string checkDescriptor(const FieldDesc& f);

// Decodes one field of a record (f.offset .. f.offset + f.length - 1 must lie
// inside it). Throws Error (Invalid) with a French text naming the field when
// the stored bytes are not a value of its type: a number other than
// [sign] digits [. digits] [E exponent] between blanks ('.' whatever the
// locale), a date that is not a calendar day, a logical other than TtYyFfNn
// (blank, '?' and NUL read as Null), a memo pointer that is not digits, a
// non-finite double, a timestamp outside years 1-9999. All-'*' numbers (an
// overflow mark) and 00000000 dates read as Null.
FieldValue decodeField(const FieldDesc& f, const uint8_t* record, Codepage cp);

// Encodes v into the field's bytes of record; Null gives the field's empty
// form. Throws Error (Invalid) with a French text naming the field when the
// value does not fit it: text too long or with a character the code page
// cannot hold (or not UTF-8), a number wider than the field once rounded to
// its decimals (never truncated) or not finite, an invalid date, an I/+
// value outside -2147483647..2147483647 (-2^31 would read as empty), a
// timestamp outside a valid day, a value of another type. The record is
// unchanged when it throws.
void encodeField(const FieldDesc& f, uint8_t* record, const FieldValue& v, Codepage cp);

// Numbers as text, read and written by the field codec and by index key
// expressions alike, so that the same record gives the same bytes whatever
// the process's locale ('.' is always the decimal point).

// Reads the text of a number: an optional sign, digits with at most one
// decimal point, and an optional exponent ("-0.25E1", as F fields may hold),
// nothing else (no blanks). False when the text is anything else or not a
// finite double.
bool readNumber(std::string_view text, double& out);

// A number stored as text in an N or F field (p, n: the field's bytes), read
// straight from them when it is a whole number of at most 15 digits,
// optionally with a fraction of zeros: 1 with `out` set, 0 for a blank field,
// -1 when the field must go through decodeField. Faster than decodeField for
// scans over many records; both give the same value.
int readWholeNumber(const uint8_t* p, size_t n, int64_t& out);
// A date field's 8 bytes (YYYYMMDD) read without the general decoding: 1
// with the day in `out`, 0 when blank or zeros (empty), -1 when they are not
// a calendar day (decodeField then names the fault).
int readStoredDate(const uint8_t* p, Date& out);

constexpr int kMaxNumberDecimals = 18;
constexpr size_t kNumberTextSize = 48;  // enough for writeNumber's longest text

// Writes v rounded to decimals (0..kMaxNumberDecimals) half away from zero,
// starting from the shortest text that reads back as v (2.675 gives 2.68),
// into out (kNumberTextSize bytes): an optional '-', the digits, and the
// point and decimals when decimals > 0, without blanks; "-0.00" is written
// as zero. Returns the length, or 0 when v is not finite, is 1e20 or more
// in magnitude, or decimals is out of range.
size_t writeNumber(double v, int decimals, char* out);

// The stored text of a number in an N or F field of the given width and
// decimals (writeNumber's text), right-aligned; empty when it does not fit
// (never truncated) or writeNumber refuses it.
std::string formatNumeric(double v, int width, int decimals);

}  // namespace dbase
