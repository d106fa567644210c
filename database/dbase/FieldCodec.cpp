/*
 * Converts single fields between their stored bytes in a record and FieldValue, and reads and
 * writes numbers as text without regard to locale. decodeField and encodeField dispatch on the
 * descriptor's type letter: text goes through decodeText/encodeText for the code page, numeric
 * text through readNumber and writeNumber, and the binary level-7 types through the big-endian
 * helpers. encodeField builds the whole field in a local string and copies it into the record only
 * at the end, so a throw leaves the record untouched. readWholeNumber and readStoredDate are
 * shortcuts whose -1 sends the caller back to decodeField.
 */
#include "database/dbase/FieldCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "database/dbase/Error.h"

namespace dbase {

namespace {

// Blanks and NULs both count as padding, at either end.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

}  // namespace

// The grammar is checked by hand before from_chars, so forms like "inf" or "nan" are refused.
// Example: "-0.25E1" passes the sign, the digits 0, 2 and 5 around one point, then the exponent
// E1, reaches the end and converts to -2.5. "1.2.3" stops at the second point and fails the end
// check.
bool readNumber(std::string_view s, double& out) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // A lone sign or point, such as "-" or ".", has no digits and is refused.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Trailing text of any kind fails here, blanks included.
    if (i != s.size()) return false;
    // from_chars takes no leading '+'.
    if (s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // An out-of-range text such as "1E400" makes from_chars report an error, and the isfinite test
    // also rejects any non-finite result.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

namespace {

// A type letter as a message shows it: 'X', or its code when not printable.
std::string typeName(char type) {
    // Only printable ASCII other than space is quoted; type byte 0x01, for example, is shown as
    // 0x01.
    auto c = static_cast<unsigned char>(type);
    if (c > 0x20 && c < 0x7F) return std::string("'") + type + "'";
    const char* hex = "0123456789ABCDEF";
    return std::string("0x") + hex[c >> 4] + hex[c & 15];
}

[[noreturn]] void bad(const FieldDesc& f, const std::string& what) {
    throw Error::invalid("Champ " + f.name + " : " + what);
}

uint32_t be32(const uint8_t* p) {
    // Most significant byte first, whatever the host's byte order.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint64_t be64(const uint8_t* p) {
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}
void putBe64(uint8_t* p, uint64_t v) {
    putBe32(p, uint32_t(v >> 32));
    putBe32(p + 4, uint32_t(v));
}

// Binary level-7 fields use all-zero bytes as their empty form, which this detects.
bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Level-7 doubles are stored big-endian and made byte-sortable: the sign bit
// is set for values >= 0, and every bit is inverted for negative values.
double decodeSortableDouble(const uint8_t* p) {
    // +1.0 is stored as its bits with the top bit set (BF F0 ...) and -1.0 with every bit flipped
    // (40 0F ...), so unsigned byte order follows numeric order. On the way back, a set top bit
    // therefore marks a non-negative value.
    uint64_t bits = be64(p);
    if (bits & 0x8000000000000000ULL)
        bits &= ~0x8000000000000000ULL;
    else
        bits = ~bits;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
void encodeSortableDouble(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if (bits & 0x8000000000000000ULL)
        bits = ~bits;
    else
        bits |= 0x8000000000000000ULL;
    putBe64(p, bits);
}

constexpr int64_t kMsPerDay = 86400000;
// Timestamps count milliseconds from the day before 0001-01-01.
constexpr int64_t kTimestampEpochJdn = 1721426 - 1;

}  // namespace

// The width lambda checks f.length against an inclusive range.
std::string checkDescriptor(const FieldDesc& f) {
    auto width = [&](int lo, int hi) { return f.length >= lo && f.length <= hi; };
    switch (f.type) {
        case 'C':
            return width(1, 255) ? "" : "largeur de texte invalide";
        case 'N':
        case 'F':
            if (!width(1, 20)) return "largeur de nombre invalide";
            // Decimals need room for a leading digit and the point: width 5 allows 3 decimals
            // ("0.123") but not 4.
            if (f.decimals > 18 || (f.decimals > 0 && f.decimals + 2 > f.length))
                return "nombre de décimales invalide";
            return "";
        case 'D':
            return f.length == 8 ? "" : "largeur de date invalide";
        case 'L':
            return f.length == 1 ? "" : "largeur de booléen invalide";
        case 'M':
        case 'B':
        case 'G':
            // The two widths match the two pointer forms decodeField reads: ten digits of text or
            // four binary bytes.
            return f.length == 10 || f.length == 4 ? "" : "largeur de mémo invalide";
        case 'I':
        case '+':
            return f.length == 4 ? "" : "largeur d'entier invalide";
        case 'O':
        case '@':
            return f.length == 8 ? "" : "largeur invalide";
        default:
            return "type de champ inconnu " + typeName(f.type);
    }
}

// Example: "   -42.00" skips the blanks, reads -42, accepts the zero fraction and returns 1 with
// out = -42. "  12.50" stops at '5' and returns -1, as do a '+', trailing blanks or a 16th digit;
// the digit limit keeps v exact and well clear of int64 overflow.
int readWholeNumber(const uint8_t* p, size_t n, int64_t& out) {
    size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    // An all-blank or zero-width field counts as empty.
    if (i == n) return 0;
    bool negative = false;
    if (p[i] == '-') negative = true, ++i;
    int64_t v = 0;
    int digits = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
        if (++digits > 15) return -1;
        v = v * 10 + (p[i] - '0');
        ++i;
    }
    if (digits == 0) return -1;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && p[i] == '0') ++i;
    }
    if (i != n) return -1;
    out = negative ? -v : v;
    return 1;
}

int readStoredDate(const uint8_t* p, Date& out) {
    const std::string_view raw(reinterpret_cast<const char*>(p), 8);
    // Only exactly eight blanks or eight zeros are empty here; any other bytes are left to
    // fromDbf.
    if (raw == "        " || raw == "00000000") return 0;
    const auto day = Date::fromDbf(raw);
    if (!day) return -1;
    out = *day;
    return 1;
}

FieldValue decodeField(const FieldDesc& f, const uint8_t* record, Codepage cp) {
    const uint8_t* p = record + f.offset;
    std::string_view raw(reinterpret_cast<const char*>(p), f.length);
    switch (f.type) {
        case 'C': {
            std::string_view s = raw;
            while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
            if (s.empty()) return Null{};
            return decodeText(s, cp);
        }
        case 'N':
        case 'F': {
            std::string_view s = trim(raw);
            if (s.empty() || s.find_first_not_of('*') == std::string_view::npos) return Null{};
            double d = 0;
            if (!readNumber(s, d)) bad(f, "nombre illisible '" + decodeText(s, cp) + "'");
            return d;
        }
        case 'D': {
            std::string_view s = trim(raw);
            if (s.empty() || s == "00000000") return Null{};
            // The untrimmed eight bytes go to fromDbf; a field that is blank or 00000000 after
            // trimming has already returned Null.
            auto d = Date::fromDbf(raw);
            if (!d) bad(f, "date illisible '" + decodeText(raw, cp) + "'");
            return *d;
        }
        case 'L':
            // Only the first byte is examined; checkDescriptor requires L fields to be one byte
            // wide.
            switch (p[0]) {
                case 'T':
                case 't':
                case 'Y':
                case 'y':
                    return true;
                case 'F':
                case 'f':
                case 'N':
                case 'n':
                    return false;
                case ' ':
                case '?':
                case '\0':
                    return Null{};
                default:
                    // bad never returns, so control cannot fall into the memo case.
                    bad(f, "valeur logique illisible");
            }
        case 'M':
        case 'B':
        case 'G': {
            // These four bytes are read little-endian, unlike the big-endian I, O and @ fields.
            if (f.length == 4) {  // some level-7 writers store the block in binary
                uint32_t b = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                             uint32_t(p[3]) << 24;
                if (b == 0) return Null{};
                return MemoBlock{b};
            }
            std::string_view s = trim(raw);
            if (s.empty()) return Null{};
            uint64_t b = 0;
            for (char c : s) {
                if (c < '0' || c > '9') bad(f, "pointeur de mémo illisible");
                b = b * 10 + uint64_t(c - '0');
                // The bound is checked after each digit, so a long run of digits is refused before
                // the 64-bit sum can overflow.
                if (b > 0xFFFFFFFFULL) bad(f, "pointeur de mémo hors limites");
            }
            if (b == 0) return Null{};
            return MemoBlock{static_cast<uint32_t>(b)};
        }
        case 'I':
        case '+': {
            if (allZero(p, 4)) return Null{};
            // Flipping the top bit undoes the offset form: bytes 80 00 00 01 give 1, and 7F FF FF
            // FF give -1.
            uint32_t u = be32(p) ^ 0x80000000u;
            return static_cast<int64_t>(static_cast<int32_t>(u));
        }
        case 'O': {
            // A stored zero is 80 00 00 00 00 00 00 00, so it stays distinct from the all-zero
            // empty form.
            if (allZero(p, 8)) return Null{};
            double d = decodeSortableDouble(p);
            if (!std::isfinite(d)) bad(f, "nombre illisible");
            return d;
        }
        case '@': {
            if (allZero(p, 8)) return Null{};
            uint64_t bits = be64(p);
            double ms;
            std::memcpy(&ms, &bits, sizeof ms);
            // The range is checked before llround, so the conversion to int64_t cannot overflow.
            if (!std::isfinite(ms) || ms < 0 || ms > 4.0e14) bad(f, "horodatage illisible");
            auto total = static_cast<int64_t>(std::llround(ms));
            Timestamp t;
            // Example: 172800005 ms is two whole days plus 5 ms, so the date is
            // fromJulianDay(kTimestampEpochJdn + 2) and msOfDay is 5.
            t.date = Date::fromJulianDay(kTimestampEpochJdn + total / kMsPerDay);
            t.msOfDay = total % kMsPerDay;
            if (!t.date.valid()) bad(f, "horodatage illisible");
            return t;
        }
    }
    // Reached only for a type letter that no case handles.
    bad(f, "type de champ inconnu");
}

namespace {

// Right-aligns the text of a number in a field of the given width; "" when it
// does not fit. "-0" and "-0.00" are stored as zero.
std::string alignNumber(std::string s, int width) {
    // A minus followed only by zeros and points is a negative zero, so "-0.00" becomes "0.00"
    // before the width check.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    if (static_cast<int>(s.size()) > width) return {};
    return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

// A whole number written exactly (a double holds only 53 bits of it).
std::string formatInteger(int64_t v, int width, int decimals) {
    // to_chars writes an int64_t exactly, and the fraction is all zeros: 42 with 2 decimals in
    // width 6 gives " 42.00".
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return {};
    std::string s(buf, end);
    if (decimals > 0) s += "." + std::string(static_cast<size_t>(decimals), '0');
    return alignNumber(std::move(s), width);
}

}  // namespace

size_t writeNumber(double v, int decimals, char* out) {
    if (!std::isfinite(v) || decimals < 0 || decimals > kMaxNumberDecimals) return 0;
    // Anything with more digits than a field can hold is refused before it
    // is written out in full.
    if (std::fabs(v) >= 1e20) return 0;
    // The shortest decimal text that reads back as v (what the user typed,
    // 2.675 rather than 2.67499999...), then rounded half away from zero to
    // the decimals, as dBase rounds.
    char buf[512];
    // Fixed format with no precision gives the shortest round-trip digits without an exponent;
    // below 1e20 this fits buf with room to spare.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return 0;
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* point = std::find(p, static_cast<const char*>(end), '.');
    const char* frac = point == end ? end : point + 1;
    const auto fracLength = static_cast<size_t>(end - frac);
    const auto dec = static_cast<size_t>(decimals);
    // A leading '0' takes the carry of a rounding up (9.995 -> 10.00).
    char digits[kNumberTextSize];
    // digits holds the guard '0', at most 20 integer digits (v is below 1e20) and at most 18
    // decimals, which stays within kNumberTextSize.
    size_t n = 0;
    digits[n++] = '0';
    for (const char* q = p; q < point; ++q) digits[n++] = *q;
    // Decimals missing from the text are padded with zeros; digits past dec are looked at only for
    // rounding.
    for (size_t k = 0; k < dec; ++k) digits[n++] = k < fracLength ? frac[k] : '0';
    // Only the first dropped digit decides, and the sign is kept apart, so negatives also round
    // away from zero. For 9.995 with 2 decimals, digits is "0999" and the dropped digit is '5'.
    // The carry turns the three 9s into 0s and the guard into 1, giving "1000", written as
    // "10.00".
    if (fracLength > dec && frac[dec] >= '5') {
        size_t i = n;
        while (digits[i - 1] == '9') digits[--i] = '0';
        ++digits[i - 1];
    }
    // The guard is dropped unless a carry filled it. 0.25 with 1 decimal gives digits "002",
    // rounds to "003" and is written "0.3", keeping the text's own integer 0.
    const size_t first = digits[0] == '0' ? 1 : 0;
    const bool zero = std::all_of(digits, digits + n, [](char c) { return c == '0'; });
    size_t len = 0;
    if (negative && !zero) out[len++] = '-';  // "-0.00" is written as zero
    for (size_t i = first; i < n - dec; ++i) out[len++] = digits[i];
    if (dec > 0) {
        out[len++] = '.';
        for (size_t i = n - dec; i < n; ++i) out[len++] = digits[i];
    }
    return len;
}

std::string formatNumeric(double v, int width, int decimals) {
    char text[kNumberTextSize];
    const size_t n = writeNumber(v, decimals, text);
    // A width under 1, or text wider than the field, gives an empty result instead of cut text:
    // 123.45 with 2 decimals in width 5 needs six characters.
    if (n == 0 || width < 1 || n > static_cast<size_t>(width)) return {};
    return std::string(static_cast<size_t>(width) - n, ' ') + std::string(text, n);
}

void encodeField(const FieldDesc& f, uint8_t* record, const FieldValue& v, Codepage cp) {
    uint8_t* p = record + f.offset;
    std::string out;  // the field's bytes, built before anything is written
    const bool null = isNull(v);
    // bad throws, so no code after a wrongType() call runs with a mismatched value.
    auto wrongType = [&]() { bad(f, "type de valeur incompatible"); };

    switch (f.type) {
        case 'C': {
            if (null) {
                out.assign(f.length, ' ');
                break;
            }
            const auto* s = std::get_if<std::string>(&v);
            if (!s) wrongType();
            auto enc = encodeText(*s, cp);
            if (!enc)
                bad(f, std::string("caractère impossible à enregistrer dans le jeu ") +
                           codepageName(cp));
            // The limit counts encoded bytes in the code page, not UTF-8 characters.
            if (enc->size() > f.length)
                bad(f, "texte trop long (" + std::to_string(f.length) + " caractères au plus)");
            out = *enc;
            out.resize(f.length, ' ');
            break;
        }
        case 'N':
        case 'F': {
            if (null) {
                out.assign(f.length, ' ');
                break;
            }
            if (const auto* x = std::get_if<double>(&v)) {
                if (!std::isfinite(*x)) bad(f, "nombre invalide");
                // A double goes through writeNumber's rounding; an int64_t goes through
                // formatInteger, so values above 2^53 keep every digit.
                out = formatNumeric(*x, f.length, f.decimals);
            } else if (const auto* i = std::get_if<int64_t>(&v)) {
                out = formatInteger(*i, f.length, f.decimals);
            } else {
                wrongType();
            }
            // Both formatters report an oversized or refused number as an empty string, which
            // becomes this one error.
            if (out.empty()) bad(f, "nombre trop grand pour le champ");
            break;
        }
        case 'D': {
            if (null) {
                out.assign(8, ' ');
                break;
            }
            const auto* d = std::get_if<Date>(&v);
            if (!d) wrongType();
            if (!d->valid()) bad(f, "date invalide");
            out = d->toDbf();
            break;
        }
        case 'L': {
            if (null) {
                out = " ";
                break;
            }
            const auto* b = std::get_if<bool>(&v);
            if (!b) wrongType();
            out = *b ? "T" : "F";
            break;
        }
        case 'M':
        case 'B':
        case 'G': {
            uint32_t block = 0;
            if (!null) {
                const auto* m = std::get_if<MemoBlock>(&v);
                if (!m) wrongType();
                block = m->block;
            }
            // The binary form is written little-endian, mirroring decodeField; the text form
            // right-aligns the block number in decimal, and no memo leaves the field blank.
            if (f.length == 4) {
                out.resize(4);
                for (int i = 0; i < 4; ++i) out[size_t(i)] = char((block >> (8 * i)) & 0xFF);
            } else if (block == 0) {
                out.assign(f.length, ' ');
            } else {
                std::string digits = std::to_string(block);
                out = std::string(f.length - digits.size(), ' ') + digits;
            }
            break;
        }
        case 'I':
        case '+': {
            out.assign(4, '\0');
            if (!null) {
                const auto* i = std::get_if<int64_t>(&v);
                if (!i) wrongType();
                // -2^31 would be stored as four zero bytes, which mean "empty".
                if (*i <= INT32_MIN || *i > INT32_MAX) bad(f, "entier hors limites");
                // Example: 5 becomes 0x80000005, stored as 80 00 00 05, so byte order sorts like
                // the numbers.
                uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(*i)) ^ 0x80000000u;
                putBe32(reinterpret_cast<uint8_t*>(out.data()), u);
            }
            break;
        }
        case 'O': {
            out.assign(8, '\0');
            if (!null) {
                double d;
                // An int64_t is accepted and converted to double, which is inexact only beyond
                // 2^53.
                if (const auto* x = std::get_if<double>(&v))
                    d = *x;
                else if (const auto* i = std::get_if<int64_t>(&v))
                    d = static_cast<double>(*i);
                else
                    wrongType();
                if (!std::isfinite(d)) bad(f, "nombre invalide");
                if (d == 0) d = 0.0;  // one zero: -0 would sort below +0
                encodeSortableDouble(reinterpret_cast<uint8_t*>(out.data()), d);
            }
            break;
        }
        case '@': {
            out.assign(8, '\0');
            if (!null) {
                const auto* t = std::get_if<Timestamp>(&v);
                if (!t) wrongType();
                if (!t->date.valid() || t->msOfDay < 0 || t->msOfDay >= kMsPerDay)
                    bad(f, "horodatage invalide");
                double ms =
                    double((t->date.julianDay() - kTimestampEpochJdn) * kMsPerDay + t->msOfDay);
                uint64_t bits;
                std::memcpy(&bits, &ms, sizeof bits);
                putBe64(reinterpret_cast<uint8_t*>(out.data()), bits);
            }
            break;
        }
        default:
            bad(f, "type de champ inconnu");
    }
    // For any descriptor that passes checkDescriptor, each case above builds exactly f.length
    // bytes, so this copy fills the field exactly.
    std::memcpy(p, out.data(), f.length);
}

}  // namespace dbase
