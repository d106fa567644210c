// The evaluator of key expressions: runs the postfix program parse() built
// (KeyExprCode.h) over a record's stored bytes, without allocating, and
// encodes the result as an index key.
#include <cmath>
#include <cstring>

#include "database/dbase/Dates.h"
#include "database/dbase/KeyExpr.h"
#include "database/dbase/KeyExprCode.h"
#include "database/dbase/MdxKey.h"

namespace dbase {

namespace {

// Blank dates travel as NaN.
bool blank(double d) {
    // A blank date is carried as NaN, and NaN compares unequal even to itself, so blankness is
    // tested with isnan rather than by comparing against a stored value.
    return std::isnan(d);
}

// The number in a numeric field's text, as the field codec reads it ("-0.25E1"
// in an F field is -2.5); blank or unreadable text is 0.
double parseNumber(const char* p, size_t n) {
    while (n > 0 && (*p == ' ' || *p == '\0')) ++p, --n;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    double v = 0;
    // Spaces and NUL bytes have already been trimmed from both ends, so an all-blank field reaches
    // here with n == 0 and gives 0 without calling readNumber; text that readNumber rejects also
    // gives 0.
    if (n == 0 || !readNumber(std::string_view(p, n), v)) return 0;
    return v;
}

// VAL: the leading number of a text, 0 when there is none.
double leadingNumber(const char* p, size_t n) {
    // Only leading spaces are skipped; then an optional sign, digits, and an optional point with
    // more digits are scanned. "  -12.5abc" gives the span "-12.5", so -12.5. "abc", "-" or "."
    // give 0 because no digit was seen.
    size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    size_t start = i;
    if (i < n && (p[i] == '-' || p[i] == '+')) ++i;
    bool any = false;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, any = true;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && p[i] >= '0' && p[i] <= '9') ++i, any = true;
    }
    if (!any) return 0;
    // The scanned span is handed to parseNumber, so the digits are read as the field codec reads
    // them and not by the locale.
    return parseNumber(p + start, i - start);
}

// Any of the eight bytes that is not a digit (a blank field of spaces, for instance) gives NaN. So
// does a calendar-invalid year, month and day. Otherwise the result is the Julian day as a double.
double dateOf(const uint8_t* p) {
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return NAN;
        v[i] = p[i] - '0';
    }
    Date d{v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]};
    if (!d.valid()) return NAN;
    return static_cast<double>(d.julianDay());
}

// STR(v, width, decimals) into out (width bytes): the number as a field of
// that width and decimals stores it, '*' over the width when it does not fit.
void formatStr(double v, int width, int decimals, char* out) {
    char text[kNumberTextSize];
    const size_t n = writeNumber(v, decimals, text);
    const auto w = static_cast<size_t>(width);
    // writeNumber returning 0, or text longer than the width, fills the whole width with '*'.
    // Otherwise the text is right-aligned: at width 5, "3.14" becomes " 3.14".
    if (n == 0 || n > w) {
        std::memset(out, '*', w);
        return;
    }
    std::memset(out, ' ', w - n);
    std::memcpy(out + (w - n), text, n);
}

// Lowercase ASCII letters and bytes 0xE0 to 0xFE, except 0xF7, move down by 32. Four further bytes
// map to fixed partners. Every other byte is returned unchanged.
uint8_t upper1252(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 32);
    switch (c) {
        case 0x9A:
            return 0x8A;
        case 0x9C:
            return 0x8C;
        case 0x9E:
            return 0x8E;
        case 0xFF:
            return 0x9F;
        default:
            return c;
    }
}

}  // namespace

void KeyExpr::evaluate(const uint8_t* record, uint8_t* out, double blankDate) const {
    struct Val {
        double n;
        uint32_t off;
        uint32_t len;
    };
    Val stack[kMaxKeyExprStack];
    int sp = 0;
    // Each call starts sp and top at zero, so the scratch buffer is reused from its start. Text
    // values are (offset, length) spans into it; numbers live in the n member.
    char* s = scratch_.data();  // sized at parse time for the worst case
    uint32_t top = 0;
    auto push = [&](const void* src, uint32_t n) {
        uint32_t off = top;
        std::memcpy(s + top, src, n);
        top += n;
        return off;
    };
    for (const Op& op : code_) {
        switch (op.kind) {
            case OpKind::FieldC:
                stack[sp].n = 0;
                stack[sp].len = op.width;
                // The field's stored bytes are copied into scratch, so UPPER later changes the
                // copy and never the caller's record.
                stack[sp++].off = push(record + op.offset, op.width);
                break;
            case OpKind::FieldN:
                stack[sp++] = {
                    parseNumber(reinterpret_cast<const char*>(record + op.offset), op.width), 0, 0};
                break;
            case OpKind::FieldD:
                stack[sp++] = {dateOf(record + op.offset), 0, 0};
                break;
            case OpKind::FieldDtos: {
                const uint8_t* p = record + op.offset;
                uint32_t off = push(p, 8);
                // The stored digits are the DTOS result when they form a valid date, which saves a
                // round trip through a Julian day. Otherwise the eight bytes are overwritten with
                // blanks.
                if (blank(dateOf(p))) std::memset(s + off, ' ', 8);
                stack[sp++] = {0, off, 8};
                break;
            }
            case OpKind::NumLit:
                stack[sp++] = {op.num, 0, 0};
                break;
            case OpKind::StrLit: {
                uint32_t n = static_cast<uint32_t>(op.str.size());
                stack[sp].n = 0;
                stack[sp].len = n;
                stack[sp++].off = push(op.str.data(), n);
                break;
            }
            case OpKind::AddC: {
                Val b = stack[--sp];
                Val& a = stack[sp - 1];
                // When b's text starts right where a's ends, the two are already contiguous: a
                // field followed by a literal, for example, is joined by lengthening a. Otherwise
                // both spans are copied, in order, to the top of scratch.
                if (a.off + a.len == b.off) {
                    a.len += b.len;
                } else {
                    uint32_t off = top;
                    std::memmove(s + top, s + a.off, a.len);
                    top += a.len;
                    std::memmove(s + top, s + b.off, b.len);
                    top += b.len;
                    a = {0, off, a.len + b.len};
                }
                break;
            }
            case OpKind::AddN: {
                double b = stack[--sp].n;
                stack[sp - 1].n += b;
                break;
            }
            case OpKind::SubN: {
                double b = stack[--sp].n;
                stack[sp - 1].n -= b;
                break;
            }
            case OpKind::AddDN:
            case OpKind::AddND: {
                double b = stack[--sp].n;
                double& a = stack[sp - 1].n;
                // A blank on either side makes the sum blank.
                a = blank(a) || blank(b) ? NAN : a + b;
                break;
            }
            case OpKind::SubDN: {
                double b = stack[--sp].n;
                double& a = stack[sp - 1].n;
                // A blank date minus days stays blank.
                if (!blank(a)) a -= b;
                break;
            }
            case OpKind::SubDD: {
                double b = stack[--sp].n;
                double& a = stack[sp - 1].n;
                // When either date is blank the difference is 0 days, not blank.
                a = blank(a) || blank(b) ? 0 : a - b;
                break;
            }
            case OpKind::Neg:
                // Negating NaN leaves NaN, so a blank stays blank.
                stack[sp - 1].n = -stack[sp - 1].n;
                break;
            case OpKind::Str: {
                double v = stack[sp - 1].n;
                formatStr(v, op.width, op.decimals, s + top);
                // The number's slot is replaced by a text span of exactly op.width bytes, which is
                // what keeps the width of a character result fixed.
                stack[sp - 1] = {0, top, op.width};
                top += op.width;
                break;
            }
            case OpKind::Dtos: {
                double v = stack[sp - 1].n;
                // A blank value, or a day number outside these bounds, gives eight blanks,
                // matching DTOS of a blank date.
                if (blank(v) || v < 1721426 || v > 5373484) {
                    std::memset(s + top, ' ', 8);
                } else {
                    Date d = Date::fromJulianDay(static_cast<int64_t>(v));
                    char b[8] = {char('0' + d.year / 1000),    char('0' + d.year / 100 % 10),
                                 char('0' + d.year / 10 % 10), char('0' + d.year % 10),
                                 char('0' + d.month / 10),     char('0' + d.month % 10),
                                 char('0' + d.day / 10),       char('0' + d.day % 10)};
                    std::memcpy(s + top, b, 8);
                }
                stack[sp - 1] = {0, top, 8};
                top += 8;
                break;
            }
            case OpKind::Val: {
                Val a = stack[sp - 1];
                // The text slot becomes a number. Its bytes stay in scratch but are no longer
                // referenced.
                stack[sp - 1] = {leadingNumber(s + a.off, a.len), 0, 0};
                break;
            }
            case OpKind::Upper: {
                Val a = stack[sp - 1];
                // The span is converted in place. With upperCp1252_ false, only ASCII a to z
                // change.
                for (uint32_t i = 0; i < a.len; ++i) {
                    auto c = static_cast<uint8_t>(s[a.off + i]);
                    s[a.off + i] = static_cast<char>(
                        upperCp1252_ ? upper1252(c)
                                     : (c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c));
                }
                break;
            }
        }
    }
    // The result is read from the bottom slot of the stack. A character key copies length_ bytes
    // from its span. A blank date key gets the caller's blankDate before encoding.
    const Val& r = stack[0];
    switch (type_) {
        case 'C':
            std::memcpy(out, s + r.off, length_);
            break;
        case 'N':
            encodeNumericKey(r.n, out);
            break;
        default:
            encodeDateKey(blank(r.n) ? blankDate : r.n, out);
            break;
    }
}

}  // namespace dbase
