/*
 * Encodes, decodes, compares and describes the three kinds of index key. The text and double
 * numeric encoders both reduce their input to sign, integer digits and fraction digits and hand
 * them to pack, which normalizes them into the 12-byte form; input that cannot be read packs as
 * zero. compareNumericKeys orders by zero, then sign, then exponent byte, then digit bytes, so the
 * count in byte 1 never affects order. Date keys are the raw 8 bytes of a double, and describeKey
 * turns any key into text for messages.
 */
#include "database/dbase/MdxKey.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "database/dbase/Dates.h"

namespace dbase {

namespace {

// Ten digit bytes after the two header bytes, at two digits per byte.
constexpr int kMaxDigits = 20;
// Added to the exponent in byte 0, so a zero key stores the bias alone.
constexpr uint8_t kExponentBias = 0x34;

// Packs the digits of a number: intDigits before the point, fracDigits after
// it (both without sign), into the 12-byte layout.
void pack(bool negative, std::string_view intDigits, std::string_view fracDigits, uint8_t* out) {
    std::memset(out, 0, 12);
    // Leading zeros of the integer part do not count.
    size_t i = 0;
    while (i < intDigits.size() && intDigits[i] == '0') ++i;
    intDigits.remove_prefix(i);
    // Exponent is the number of integer digits once leading zeros are gone: "012.5" gives 2.
    int exponent = static_cast<int>(intDigits.size());
    char digits[kMaxDigits];
    int n = 0;
    for (char c : intDigits) {
        // Digits past the twentieth are dropped, not rounded.
        if (n == kMaxDigits) break;
        digits[n++] = c;
    }
    if (intDigits.empty()) {
        // Below 1: the zeros right after the point lower the exponent.
        size_t z = 0;
        while (z < fracDigits.size() && fracDigits[z] == '0') ++z;
        if (z == fracDigits.size()) {  // zero
            out[0] = kExponentBias;
            out[1] = 0x01;
            return;
        }
        // For 0.05, z is 1 and the exponent becomes -1.
        exponent = -static_cast<int>(z);
        fracDigits.remove_prefix(z);
    }
    for (char c : fracDigits) {
        if (n == kMaxDigits) break;
        digits[n++] = c;
    }
    int significant = n;
    while (significant > 0 && digits[significant - 1] == '0') --significant;
    if (significant == 0) {
        out[0] = kExponentBias;
        out[1] = 0x01;
        return;
    }
    // The count in byte 1 runs from the first significant digit to the last
    // non-zero one, never stopping before the decimal point (100 counts 3),
    // and includes the zeros right after the point of a value below 1 (0.05
    // counts 2). Readers that compare only as many digits as the stored key
    // counts tell 100 from 101 only so.
    int count = exponent > 0 ? std::max(significant, exponent) : significant - exponent;
    count = std::min(count, kMaxDigits);
    out[0] = static_cast<uint8_t>(kExponentBias + exponent);
    // Bit 0 is set in every key; bit 7 carries the sign.
    out[1] = static_cast<uint8_t>((negative ? 0x80 : 0) | (count << 2) | 0x01);
    for (int k = 0; k < significant; ++k) {
        uint8_t d = static_cast<uint8_t>(digits[k] - '0');
        // High nibble first; bytes past the last significant digit stay zero from the memset.
        if (k % 2 == 0)
            out[2 + k / 2] = static_cast<uint8_t>(d << 4);
        else
            out[2 + k / 2] |= d;
    }
}

// A zero count or all-zero digit bytes make a key zero, whatever its sign bit says.
bool isZeroKey(const uint8_t* k) {
    if (((k[1] >> 2) & 0x1F) == 0) return true;
    for (int i = 2; i < 12; ++i)
        if (k[i]) return false;
    return true;
}

}  // namespace

void encodeNumericKeyText(const char* text, size_t n, uint8_t* out) {
    std::string_view s(text, n);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A second dot stays in the fraction part and fails the digit check, so "1.2.3" encodes as
    // zero; so do blank text and a sign alone.
    size_t dot = s.find('.');
    std::string_view ip = s.substr(0, dot);
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    for (char c : ip)
        if (c < '0' || c > '9') return pack(false, {}, {}, out);
    for (char c : fp)
        if (c < '0' || c > '9') return pack(false, {}, {}, out);
    pack(negative, ip, fp, out);
}

void encodeNumericKey(double v, uint8_t* out) {
    if (!std::isfinite(v) || v == 0) return pack(false, {}, {}, out);
    char buf[400];
    // Fixed format of the magnitude yields plain digits read exactly as text input; 400 bytes hold
    // the longest fixed form of a finite double.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
    if (r.ec != std::errc()) return pack(false, {}, {}, out);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    size_t dot = s.find('.');
    std::string_view ip = s.substr(0, dot);
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    pack(v < 0, ip, fp, out);
}

double decodeNumericKey(const uint8_t* k) {
    if (isZeroKey(k)) return 0.0;
    int exponent = int(k[0]) - kExponentBias;
    int count = (k[1] >> 2) & 0x1F;
    double v = 0;
    // The digits form an integer scaled by 10^(exponent - count): 0.05 stores count 2 and digits
    // 5,0, so 50 × 10^(-3).
    for (int i = 0; i < count && i < kMaxDigits; ++i) {
        uint8_t b = k[2 + i / 2];
        int d = i % 2 == 0 ? b >> 4 : b & 0x0F;
        v = v * 10 + d;
    }
    v *= std::pow(10.0, exponent - count);
    return (k[1] & 0x80) ? -v : v;
}

int compareNumericKeys(const uint8_t* a, const uint8_t* b) {
    bool za = isZeroKey(a), zb = isZeroKey(b);
    bool na = (a[1] & 0x80) != 0, nb = (b[1] & 0x80) != 0;
    if (za && zb) return 0;
    // Zero sorts after every negative key and before every positive one.
    if (za) return nb ? 1 : -1;
    if (zb) return na ? -1 : 1;
    if (na != nb) return na ? -1 : 1;
    int c;
    // With a non-zero leading digit, a higher exponent byte means a larger magnitude; equal
    // exponents fall back to the digit bytes.
    if (a[0] != b[0])
        c = a[0] < b[0] ? -1 : 1;
    else
        c = std::memcmp(a + 2, b + 2, 10);
    if (c != 0) c = c < 0 ? -1 : 1;
    // Among negatives, a larger magnitude means a smaller value.
    return na ? -c : c;
}

void encodeDateKey(double julianDay, uint8_t* out) {
    // The double's bytes are copied in host byte order.
    std::memcpy(out, &julianDay, 8);
}

double decodeDateKey(const uint8_t* key) {
    double d;
    std::memcpy(&d, key, 8);
    return d;
}

bool isBlankDateKey(const uint8_t* key) {
    double d = decodeDateKey(key);
    return d == kBlankDateLow || d == kBlankDateHigh || d == kBlankDateHuge;
}

std::string describeKey(char type, const uint8_t* key, uint16_t length) {
    if (type == 'N') {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", decodeNumericKey(key));
        return buf;
    }
    if (type == 'D') {
        double d = decodeDateKey(key);
        if (isBlankDateKey(key)) return "date vide";
        if (!(d >= 1721426 && d <= 5373484)) return "date invalide";
        return Date::fromJulianDay(static_cast<int64_t>(d)).toDbf();
    }
    // Control bytes become '?' so the message stays printable.
    std::string s(reinterpret_cast<const char*>(key), length);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return "'" + s + "'";
}

}  // namespace dbase
