// Index key encodings and their order.
//
// Character keys ('C') are the text in the table's code page, padded with
// blanks to the key length, and compare bytewise. Numeric keys ('N') are 12
// bytes of packed decimal (exponent byte, sign and digit count, then up to 20
// digits two per byte) and compare by value, never bytewise; reading and
// comparing never depend on the digit count, which older files wrote
// without the trailing zeros of the integer part. Date keys ('D')
// are the Julian day number as a little-endian IEEE double.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace dbase {

// Blank dates in date keys: other engines store 0 (blanks first) or a huge
// value (blanks last). We write kBlankDateHigh unless the tag already holds
// blanks stored another way.
constexpr double kBlankDateHigh = 1.0e100;
constexpr double kBlankDateHuge = 1.0e300;
constexpr double kBlankDateLow = 0.0;

// Encodes v as a 12-byte numeric key. Non-finite values encode as zero.
void encodeNumericKey(double v, uint8_t* out);
// Encodes a number given in plain decimal text ("-12.50", "  7"); blank or
// unreadable text encodes as zero.
void encodeNumericKeyText(const char* text, size_t n, uint8_t* out);
// The value of a numeric key (for messages and tests).
double decodeNumericKey(const uint8_t* key);
int compareNumericKeys(const uint8_t* a, const uint8_t* b);

void encodeDateKey(double julianDay, uint8_t* out);
double decodeDateKey(const uint8_t* key);
// True for the blank sentinels of the three conventions.
bool isBlankDateKey(const uint8_t* key);

// Compares two keys of the given type and length in ascending order:
// negative, zero or positive.
inline int compareKeys(char type, const uint8_t* a, const uint8_t* b, uint16_t length) {
    if (type == 'N') return compareNumericKeys(a, b);
    if (type == 'D') {
        double x = 0, y = 0;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return std::memcmp(a, b, length);
}

// The order of one tag: key type, length and direction. Entries with equal
// keys are ordered by ascending record number in both directions.
struct KeyOrder {
    char type = 'C';
    uint16_t length = 0;
    bool descending = false;

    int keys(const uint8_t* a, const uint8_t* b) const {
        int c = compareKeys(type, a, b, length);
        return descending ? -c : c;
    }
    int entries(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb) const {
        int c = keys(a, b);
        if (c != 0) return c;
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
};

// A readable form of a key for messages: text, number or date.
std::string describeKey(char type, const uint8_t* key, uint16_t length);

}  // namespace dbase
