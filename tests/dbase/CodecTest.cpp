/*
 * Checks the dBase field codec with a value of each stored type. encodeField writes a FieldValue
 * into a record buffer, and decodeField reads it back with a codepage. The fast readers
 * readWholeNumber and readStoredDate must agree with decodeField. Bad stored bytes, values that do
 * not fit and bad descriptors must all be refused with Error::Kind::Invalid, leaving the record
 * untouched. The file also checks that numbers ignore the process locale, and covers
 * formatNumeric, codepage text conversion and Julian day numbers.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "database/catalogue/Schema.h"
#include "database/dbase/Codepage.h"
#include "database/dbase/Dates.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/FieldCodec.h"
#include "tests/dbase/TestUtil.h"

using namespace dbase;

namespace {

// Renders a value for failure messages, with one overload per variant alternative. If the variant
// gains an alternative with no overload here, std::visit no longer compiles.
std::string describe(const FieldValue& v) {
    struct V {
        std::string operator()(const Null&) const { return "Null"; }
        std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
        std::string operator()(double d) const { return "double " + std::to_string(d); }
        std::string operator()(int64_t i) const { return "int " + std::to_string(i); }
        std::string operator()(const Date& d) const { return "date " + d.toDbf(); }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const MemoBlock& m) const {
            return "block " + std::to_string(m.block);
        }
        std::string operator()(const Timestamp& t) const {
            return "timestamp " + t.date.toDbf() + " +" + std::to_string(t.msOfDay) + "ms";
        }
    };
    return std::visit(V{}, v);
}

// Shows each byte as two upper-case digits and a space, so a failure points at the byte that
// differs. This includes NULs and bytes that would not print; "\x0C" shows as "0C ".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// Every test field is named "F", which is why refusal messages are expected to contain "Champ F".
// The last member, 1, places the field one byte into the record: tests pass the record's start and
// find the field's bytes at rec.data() + 1.
FieldDesc field(char type, uint8_t length, uint8_t decimals = 0) {
    return FieldDesc{"F", type, length, decimals, 1};
}

// One field value: what is stored for it, and what reading it back gives.
struct RoundTrip {
    FieldDesc field;
    FieldValue in;
    std::string stored;
    FieldValue out;
};

// Built once and shared; cases are grouped by field type.
const std::vector<RoundTrip>& roundTrips() {
    static const std::vector<RoundTrip> cases = {
        // Character: Windows-1252, blank-padded; blank reads as empty.
        {field('C', 10), std::string("Liège"), "Li\xE8ge     ", std::string("Liège")},
        {field('C', 6), std::string("5 €"), "5 \x80   ", std::string("5 €")},
        {field('C', 5), std::string("  ab"), "  ab ", std::string("  ab")},
        {field('C', 4), std::string("abcd"), "abcd", std::string("abcd")},
        {field('C', 10), std::string(""), "          ", Null{}},
        {field('C', 10), Null{}, "          ", Null{}},
        // Numeric: right-aligned, the field's decimals, '.' as the point.
        {field('N', 8, 2), 12.5, "   12.50", 12.5},
        {field('N', 8, 2), -3.25, "   -3.25", -3.25},
        {field('N', 8, 2), 0.0, "    0.00", 0.0},
        {field('N', 8, 2), -0.0, "    0.00", 0.0},
        {field('N', 8, 2), -0.001, "    0.00", 0.0},
        // Rounded half away from zero, from the shortest text of the double.
        {field('N', 8, 2), 0.125, "    0.13", 0.13},
        {field('N', 8, 2), 2.675, "    2.68", 2.68},
        {field('N', 8, 2), -2.675, "   -2.68", -2.68},
        {field('N', 8, 2), 9.999, "   10.00", 10.0},
        {field('N', 6, 0), 2.5, "     3", 3.0},
        {field('N', 6, 0), 0.4, "     0", 0.0},
        {field('N', 8, 3), 1e-7, "   0.000", 0.0},
        {field('N', 8, 2), Null{}, "        ", Null{}},
        {field('N', 5, 2), 0.5, " 0.50", 0.5},
        {field('N', 4, 0), int64_t{-999}, "-999", -999.0},
        {field('N', 11, 0), int64_t{2147483647}, " 2147483647", 2147483647.0},
        {field('N', 11, 0), int64_t{-2147483647}, "-2147483647", -2147483647.0},
        {field('N', 19, 4), 123456789012.3456, "  123456789012.3456", 123456789012.3456},
        {field('N', 19, 4), int64_t{-7}, "            -7.0000", -7.0},
        // A whole number is written exactly, even past a double's 53 bits.
        {field('N', 20, 0), int64_t{9007199254740993}, "    9007199254740993", 9007199254740992.0},
        {field('N', 20, 0), 1e19, "10000000000000000000", 1e19},
        {field('F', 10, 3), 1.5, "     1.500", 1.5},
        {field('F', 10, 3), Null{}, "          ", Null{}},
        // Date.
        {field('D', 8), Date{2024, 2, 29}, "20240229", Date{2024, 2, 29}},
        {field('D', 8), Date{1, 1, 1}, "00010101", Date{1, 1, 1}},
        {field('D', 8), Date{9999, 12, 31}, "99991231", Date{9999, 12, 31}},
        {field('D', 8), Null{}, "        ", Null{}},
        // Logical.
        {field('L', 1), true, "T", true},
        {field('L', 1), false, "F", false},
        {field('L', 1), Null{}, " ", Null{}},
        // Memo, binary and OLE: the first block, as right-aligned digits.
        {field('M', 10), MemoBlock{12}, "        12", MemoBlock{12}},
        {field('M', 10), MemoBlock{4294967295u}, "4294967295", MemoBlock{4294967295u}},
        {field('M', 10), Null{}, "          ", Null{}},
        {field('B', 10), MemoBlock{3}, "         3", MemoBlock{3}},
        {field('G', 10), MemoBlock{70}, "        70", MemoBlock{70}},
        // Long and autoincrement: big-endian with the sign bit inverted.
        {field('I', 4), int64_t{0}, std::string("\x80\x00\x00\x00", 4), int64_t{0}},
        {field('I', 4), int64_t{1}, std::string("\x80\x00\x00\x01", 4), int64_t{1}},
        {field('I', 4), int64_t{-1}, "\x7F\xFF\xFF\xFF", int64_t{-1}},
        {field('I', 4), int64_t{2147483647}, "\xFF\xFF\xFF\xFF", int64_t{2147483647}},
        {field('I', 4), int64_t{-2147483647}, std::string("\x00\x00\x00\x01", 4),
         int64_t{-2147483647}},
        {field('I', 4), Null{}, std::string(4, '\0'), Null{}},
        {field('+', 4), int64_t{5}, std::string("\x80\x00\x00\x05", 4), int64_t{5}},
        // Double: big-endian IEEE, sign bit set for >= 0, all bits inverted below.
        {field('O', 8), 1.0, std::string("\xBF\xF0\x00\x00\x00\x00\x00\x00", 8), 1.0},
        {field('O', 8), 1234.5, std::string("\xC0\x93\x4A\x00\x00\x00\x00\x00", 8), 1234.5},
        {field('O', 8), -1.0, "\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", -1.0},
        {field('O', 8), -2.5, "\x3F\xFB\xFF\xFF\xFF\xFF\xFF\xFF", -2.5},
        {field('O', 8), 0.0, std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8), 0.0},
        {field('O', 8), -0.0, std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8), 0.0},
        {field('O', 8), int64_t{3}, std::string("\xC0\x08\x00\x00\x00\x00\x00\x00", 8), 3.0},
        {field('O', 8), Null{}, std::string(8, '\0'), Null{}},
        // Timestamp: big-endian double of milliseconds, 0001-01-01 being day 1.
        {field('@', 8), Timestamp{Date{1, 1, 1}, 0},
         std::string("\x41\x94\x99\x70\x00\x00\x00\x00", 8), Timestamp{Date{1, 1, 1}, 0}},
        {field('@', 8), Timestamp{Date{2024, 3, 15}, 45296789}, "\x42\xCD\x08\xAC\xB7\x76\x4A\x80",
         Timestamp{Date{2024, 3, 15}, 45296789}},
        {field('@', 8), Null{}, std::string(8, '\0'), Null{}},
    };
    return cases;
}

}  // namespace

// Each case checks, in order: the descriptor is valid, the exact stored bytes, that nothing
// outside the field was written, and the value read back.
TEST(FieldCodec, EveryTypeRoundTripsThroughItsStoredForm) {
    for (const auto& c : roundTrips()) {
        SCOPED_TRACE(std::string("type ") + c.field.type + "(" + std::to_string(c.field.length) +
                     "," + std::to_string(c.field.decimals) + ") value " + describe(c.in));
        ASSERT_EQ(checkDescriptor(c.field), "");
        // One guard byte on each side of the field; N(8,2) gives 10 bytes with the field at 1..8.
        std::vector<uint8_t> rec(1 + c.field.length + 1, '#');
        encodeField(c.field, rec.data(), c.in, Codepage::Cp1252);
        std::string stored = testutil::textOf(rec.data() + 1, c.field.length);
        // Compared as hex so a mismatch names the byte rather than printing raw control or high
        // bytes.
        EXPECT_EQ(hex(stored), hex(c.stored));
        EXPECT_EQ(rec.front(), '#') << "wrote before the field";
        EXPECT_EQ(rec.back(), '#') << "wrote past the field";
        FieldValue back = decodeField(c.field, rec.data(), Codepage::Cp1252);
        EXPECT_EQ(back, c.out) << "read back " << describe(back);
        // Needed because 0.0 == -0.0 is true, so the EXPECT_EQ above cannot tell a negative zero
        // from a positive one.
        if (const double* d = std::get_if<double>(&back)) {
            EXPECT_FALSE(std::signbit(*d) && *d == 0) << "negative zero read back";
        }
    }
}

// Forms another writer may leave, all of which must be read. These include NUL-padded text, a
// leading '+', left-aligned or exponent numbers, asterisks read as Null, lower-case and Y/N
// logicals, and zero-padded or left-aligned memo digits. A four-byte memo field holds its block in
// binary. Block 0, in either form, reads as Null.
TEST(FieldCodec, ReadsTheFormsOtherWritersUse) {
    struct Case {
        FieldDesc field;
        std::string stored;
        FieldValue value;
    };
    const std::vector<Case> cases = {
        {field('C', 6), std::string("ab\0\0\0\0", 6), std::string("ab")},
        {field('N', 6), "   +12", 12.0},
        {field('N', 6), "12    ", 12.0},
        {field('N', 8, 2), "  -0.00 ", 0.0},
        {field('N', 6), "******", Null{}},
        {field('N', 6, 0), std::string("\0\0\0\0\0\0", 6), Null{}},
        {field('F', 10), "  1.5E+03 ", 1500.0},
        {field('N', 8, 2), "   12.5 ", 12.5},
        {field('D', 8), "00000000", Null{}},
        {field('L', 1), "t", true},
        {field('L', 1), "Y", true},
        {field('L', 1), "y", true},
        {field('L', 1), "f", false},
        {field('L', 1), "N", false},
        {field('L', 1), "n", false},
        {field('L', 1), "?", Null{}},
        {field('M', 10), "0000000012", MemoBlock{12}},
        {field('M', 10), "         0", Null{}},
        {field('M', 10), "12        ", MemoBlock{12}},
        {field('M', 4), std::string("\x0C\x00\x00\x00", 4), MemoBlock{12}},
        {field('M', 4), std::string(4, '\0'), Null{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored '" + c.stored + "' as " + c.field.type);
        // One leading byte, then exactly the stored bytes, so the field starts at offset 1 as
        // field() says.
        std::vector<uint8_t> rec(1, ' ');
        rec.insert(rec.end(), c.stored.begin(), c.stored.end());
        FieldValue v = decodeField(c.field, rec.data(), Codepage::Cp1252);
        EXPECT_EQ(v, c.value) << describe(v);
    }
}

// The fast reader must never give a value that decodeField would not. "12.00" is a whole number,
// but "12.50", '+', left alignment and exponents are left to decoding. Fifteen digits are read
// fast; sixteen are not.
TEST(FieldCodec, WholeNumbersReadStraightFromTheBytesAgreeWithDecoding) {
    // readWholeNumber answers 1 (a whole number), 0 (blank) or -1 (decode
    // it); whatever it answers, decodeField gives the same value.
    struct Case {
        std::string stored;
        int fast;
    };
    const std::vector<Case> cases = {
        {"         12", 1},       {"        -12", 1},          {"      12.00", 1},
        {"          0", 1},       {"         -0", 1},          {"           ", 0},
        {"      12.50", -1},      {"   1.5E+03 ", -1},         {"        +12", -1},
        {"12         ", -1},      {"***********", -1},         {"123456789012345", 1},
        {"1234567890123456", -1}, {std::string(11, '\0'), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored '" + c.stored + "'");
        // The width is taken from each case's text, so the 15- and 16-character cases get fields
        // of exactly that width.
        const FieldDesc f = field('N', uint8_t(c.stored.size()), 2);
        std::vector<uint8_t> rec(1, ' ');
        rec.insert(rec.end(), c.stored.begin(), c.stored.end());
        int64_t whole = -1;
        const int fast = readWholeNumber(rec.data() + 1, c.stored.size(), whole);
        EXPECT_EQ(fast, c.fast);
        const FieldValue v = decodeField(f, rec.data(), Codepage::Cp1252);
        // Only answers 1 and 0 make a claim. For -1, decoding may give a value, such as Null for
        // asterisks, so nothing is compared.
        if (fast == 1) {
            EXPECT_EQ(v, FieldValue(double(whole))) << describe(v);
        } else if (fast == 0) {
            EXPECT_EQ(v, FieldValue(Null{}));
        }
    }
    // Damaged numbers are never read fast: decoding reports them.
    for (const std::string stored : {"      12x45", "          -", "         1-"}) {
        std::vector<uint8_t> rec(1, ' ');
        rec.insert(rec.end(), stored.begin(), stored.end());
        int64_t whole = 0;
        EXPECT_EQ(readWholeNumber(rec.data() + 1, stored.size(), whole), -1) << stored;
        EXPECT_THROW(decodeField(field('N', 11), rec.data(), Codepage::Cp1252), Error) << stored;
    }
}

// The all-NUL case is the one where the two differ in kind. The fast reader answers -1, yet
// decodeField reads the bytes as empty rather than refusing them.
TEST(FieldCodec, DatesReadStraightFromTheBytesAgreeWithDecoding) {
    // readStoredDate answers 1 (a day), 0 (empty) or -1 (decode it: a
    // damaged date is refused there, naming what is wrong); a day it reads
    // is the one decodeField gives.
    enum Decoded { Day, Empty, Refused };
    struct Case {
        std::string stored;
        int fast;
        Decoded decoded;
    };
    const std::vector<Case> cases = {
        {"20250131", 1, Day},      {"20240229", 1, Day},
        {"        ", 0, Empty},    {"00000000", 0, Empty},
        {"20230229", -1, Refused}, {"20251301", -1, Refused},
        {"2025 131", -1, Refused}, {std::string(8, '\0'), -1, Empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored '" + c.stored + "'");
        std::vector<uint8_t> rec(1, ' ');
        rec.insert(rec.end(), c.stored.begin(), c.stored.end());
        // Filled only when the answer is 1, and read only in the Day cases.
        Date day;
        EXPECT_EQ(readStoredDate(rec.data() + 1, day), c.fast);
        const FieldDesc f = field('D', 8);
        switch (c.decoded) {
            case Day:
                EXPECT_EQ(decodeField(f, rec.data(), Codepage::Cp1252), FieldValue(day));
                break;
            case Empty:
                EXPECT_EQ(decodeField(f, rec.data(), Codepage::Cp1252), FieldValue(Null{}));
                break;
            case Refused:
                EXPECT_THROW(decodeField(f, rec.data(), Codepage::Cp1252), Error);
                break;
        }
    }
}

// Each refusal must be Error::Kind::Invalid and name the field. Cases include a decimal comma, a
// thousands space, hex, inf, nan, an exponent past a double's range, an impossible day, "X" and
// "1" as logicals, and a memo block with junk or a sign. Another is 4294967296, one past the
// largest block the round trips accept.
TEST(FieldCodec, StoredBytesThatAreNotAValueAreRefused) {
    struct Case {
        FieldDesc field;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {field('N', 6, 1), "  12,5"},  // a decimal comma
        {field('N', 6), " 1.2.3"},
        {field('N', 6), "  abc "},
        {field('N', 6), "     -"},
        {field('N', 6), "     ."},
        {field('N', 6), " 1 000"},
        {field('N', 6), "0x1A  "},
        {field('N', 6), "   inf"},
        {field('N', 6), "   nan"},
        {field('F', 6), "  1E  "},
        {field('F', 8), "  1e999 "},
        {field('D', 8), "20230229"},
        {field('D', 8), "20231301"},
        {field('D', 8), "2024 301"},
        {field('D', 8), "2024-3-1"},
        {field('L', 1), "X"},
        {field('L', 1), "1"},
        {field('M', 10), "       1x2"},
        {field('M', 10), "-        1"},
        {field('M', 11), " 4294967296"},
        {field('O', 8), testutil::S("\xFF\xF8\x00\x00\x00\x00\x00\x00")},     // NaN
        {field('O', 8), testutil::S("\x00\x0F\xFF\xFF\xFF\xFF\xFF\xFF")},     // -infinity
        {field('O', 8), std::string("\xFF\xF0\x00\x00\x00\x00\x00\x00", 8)},  // +infinity
        {field('@', 8), std::string("\xC0\x00\x00\x00\x00\x00\x00\x00", 8)},  // negative
        {field('@', 8), std::string("\x7F\xF8\x00\x00\x00\x00\x00\x00", 8)},  // NaN
        {field('@', 8), std::string("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8)},  // 1 ms: day 0
        {field('@', 8), testutil::S("\x42\xF3\xE5\x2B\x9A\xBE\x00\x00")},     // year > 9999
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored '" + c.stored + "' as " + c.field.type);
        std::vector<uint8_t> rec(1, ' ');
        rec.insert(rec.end(), c.stored.begin(), c.stored.end());
        // Uses try and catch rather than EXPECT_THROW, so an accepted value can be shown and the
        // error's kind and message checked.
        try {
            FieldValue v = decodeField(c.field, rec.data(), Codepage::Cp1252);
            ADD_FAILURE() << "accepted as " << describe(v);
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::Invalid);
            EXPECT_NE(std::string(e.what()).find("Champ F"), std::string::npos) << e.what();
        }
    }
}

// Every refused write throws Invalid with the case's piece of message and leaves the buffer as it
// was. N(5,2) holds at most five characters: 123.45 needs six, and -10.00 needs six. In N(6,0),
// 999999.5 rounds to 1000000, seven digits. I(4) refuses -2147483648 and 2147483648. A timestamp's
// milliseconds must lie from 0 up to, but not including, 86400000.
TEST(FieldCodec, ValuesThatDoNotFitAreRefusedAndNothingIsWritten) {
    struct Case {
        FieldDesc field;
        FieldValue value;
        Codepage cp;
        const char* why;  // a piece of the message
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {field('C', 5), std::string("abcdef"), Codepage::Cp1252, "trop long"},
        {field('C', 10), std::string("Łódź"), Codepage::Cp1252, "Windows-1252"},
        {field('C', 10), std::string("5 €"), Codepage::Cp437, "CP437"},
        {field('C', 10), std::string("ok \xC3"), Codepage::Cp1252, "Windows-1252"},
        {field('C', 10), 12.0, Codepage::Cp1252, "type"},
        {field('N', 5, 2), 123.45, Codepage::Cp1252, "trop grand"},
        {field('N', 4, 2), 10.0, Codepage::Cp1252, "trop grand"},
        {field('N', 5, 2), -10.0, Codepage::Cp1252, "trop grand"},
        {field('N', 6, 0), int64_t{1000000}, Codepage::Cp1252, "trop grand"},
        {field('N', 6, 0), int64_t{-100000}, Codepage::Cp1252, "trop grand"},
        {field('N', 6, 0), 999999.5, Codepage::Cp1252, "trop grand"},
        {field('N', 20, 0), 1e20, Codepage::Cp1252, "trop grand"},
        {field('N', 20, 2), 1e300, Codepage::Cp1252, "trop grand"},
        {field('N', 8, 2), inf, Codepage::Cp1252, "invalide"},
        {field('N', 8, 2), std::nan(""), Codepage::Cp1252, "invalide"},
        {field('N', 8, 2), std::string("12"), Codepage::Cp1252, "type"},
        {field('D', 8), Date{2023, 2, 29}, Codepage::Cp1252, "date invalide"},
        {field('D', 8), Date{0, 1, 1}, Codepage::Cp1252, "date invalide"},
        {field('D', 8), std::string("20240101"), Codepage::Cp1252, "type"},
        {field('L', 1), std::string("T"), Codepage::Cp1252, "type"},
        {field('M', 10), std::string("texte"), Codepage::Cp1252, "type"},
        {field('I', 4), int64_t{-2147483647 - 1}, Codepage::Cp1252, "hors limites"},
        {field('I', 4), int64_t{2147483648}, Codepage::Cp1252, "hors limites"},
        {field('I', 4), 1.0, Codepage::Cp1252, "type"},
        {field('O', 8), inf, Codepage::Cp1252, "invalide"},
        {field('@', 8), Timestamp{Date{2024, 1, 1}, 86400000}, Codepage::Cp1252, "horodatage"},
        {field('@', 8), Timestamp{Date{2024, 1, 1}, -1}, Codepage::Cp1252, "horodatage"},
        {field('@', 8), Timestamp{Date{2024, 2, 30}, 0}, Codepage::Cp1252, "horodatage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.field.type + " value " + describe(c.value));
        // No trailing guard; comparing the whole buffer with its copy catches any partial write
        // into the field.
        std::vector<uint8_t> rec(1 + c.field.length, '#');
        const auto before = rec;
        try {
            encodeField(c.field, rec.data(), c.value, c.cp);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::Invalid);
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_EQ(rec, before);
    }
}

// checkDescriptor returns an empty string for a valid descriptor and a message otherwise. N(20,18)
// passes where N(20,19) and N(5,4) fail, and C is accepted up to 254.
TEST(FieldCodec, DescriptorsOutsideTheFormatAreRefused) {
    const std::vector<FieldDesc> bad = {
        field('C', 0),  field('N', 0), field('N', 21), field('N', 5, 4), field('N', 20, 19),
        field('F', 25), field('D', 9), field('L', 2),  field('M', 8),    field('I', 8),
        field('O', 4),  field('@', 4), field('X', 10), field('\0', 1),   field('B', 12),
        field('+', 2),  field('G', 0), field('D', 0),
    };
    // Length and decimals are printed through int, since a uint8_t would print as a character.
    for (const auto& f : bad)
        EXPECT_NE(checkDescriptor(f), "")
            << f.type << "(" << int(f.length) << "," << int(f.decimals) << ")";
    EXPECT_EQ(checkDescriptor(field('N', 20, 18)), "");
    EXPECT_EQ(checkDescriptor(field('C', 254)), "");
}

// The width and type come from the catalogue's Tcpville table, not from field(). Each value of the
// 16-bit range is written both as int64_t and as double, and read back as a double. -32768 must
// come out right-aligned in the field.
TEST(FieldCodec, PostalCodeIdentifierHoldsTheWholeSixteenBitRange) {
    // The stored format of CP_ID, taken from the catalogue of tables.
    const corvanel::TableSchema* t = corvanel::findTable("Tcpville");
    ASSERT_NE(t, nullptr);
    const dbase::FieldSpec* def = nullptr;
    for (const auto& f : t->fields)
        if (f.storage.name == "CP_ID") def = &f.storage;
    ASSERT_NE(def, nullptr);
    // Offset 1, as in field(), so rec.data() is the record's start.
    FieldDesc f{def->name, def->type, def->length, def->decimals, 1};
    for (int64_t v : {int64_t{-32768}, int64_t{32767}, int64_t{0}, int64_t{-1}}) {
        std::vector<uint8_t> rec(1 + f.length, ' ');
        encodeField(f, rec.data(), v, Codepage::Cp1252);
        EXPECT_EQ(decodeField(f, rec.data(), Codepage::Cp1252), FieldValue(double(v))) << v;
        // and as a double, as the layer above hands it over
        encodeField(f, rec.data(), double(v), Codepage::Cp1252);
        EXPECT_EQ(decodeField(f, rec.data(), Codepage::Cp1252), FieldValue(double(v))) << v;
    }
    std::vector<uint8_t> rec(1 + f.length, ' ');
    encodeField(f, rec.data(), int64_t{-32768}, Codepage::Cp1252);
    EXPECT_EQ(testutil::textOf(rec.data() + 1, f.length),
              std::string(f.length - 6, ' ') + "-32768");
}

namespace {

// Switches LC_NUMERIC to a locale whose decimal separator is a comma: one
// installed on the machine, or else one compiled from the system's locale
// sources into dir and found through LOCPATH. False when neither works.
bool useDecimalCommaLocale(const std::string& dir) {
    // setlocale returns null when the named locale is not installed; these names are tried first.
    for (const char* name : {"fr_BE.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "fr_BE.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    // Otherwise compiles fr_BE in ISO-8859-1 into dir, with all output discarded; a non-zero exit
    // means no comma locale.
    const std::string cmd =
        "localedef -i fr_BE -f ISO-8859-1 '" + dir + "/fr_BE.ISO-8859-1' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    ::setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "fr_BE.ISO-8859-1") != nullptr;
}

}  // namespace

// Every codec call runs while the comma locale is active. The locale is restored and LOCPATH
// cleared before any assertion, so a failed ASSERT cannot leave later tests in that locale.
TEST(FieldCodec, NumbersIgnoreTheProcessLocale) {
    // A GUI program takes the user's locale, whose decimal separator may be a
    // comma; stored numbers always use '.'.
    testutil::TempDir dir;
    // Copied, because the string setlocale returns may be overwritten by the next setlocale call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!useDecimalCommaLocale(dir.path()))
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string localeText = probe;
    FieldDesc f = field('N', 8, 2);
    std::vector<uint8_t> rec(9, ' ');
    encodeField(f, rec.data(), 12.5, Codepage::Cp1252);
    const std::string stored = testutil::textOf(rec.data() + 1, 8);
    // An exponent form, read through an F(9,2) field: -0.25 × 10 = -2.5.
    const std::string other = "  -0.25E1";
    std::vector<uint8_t> rec2(1, ' ');
    rec2.insert(rec2.end(), other.begin(), other.end());
    const FieldValue back = decodeField(f, rec.data(), Codepage::Cp1252);
    const FieldValue back2 = decodeField(field('F', 9, 2), rec2.data(), Codepage::Cp1252);
    // "-1234.500" is nine characters, so it is padded to width 10 with one leading space.
    const std::string formatted = formatNumeric(-1234.5, 10, 3);
    std::setlocale(LC_NUMERIC, saved.c_str());
    ::unsetenv("LOCPATH");
    ASSERT_EQ(localeText, "1,5") << "the locale switch did not take";
    EXPECT_EQ(stored, "   12.50");
    EXPECT_EQ(back, FieldValue(12.5));
    EXPECT_EQ(back2, FieldValue(-2.5));
    EXPECT_EQ(formatted, " -1234.500");
}

// Rounds to the decimals and right-aligns to the width. It returns an empty string when the text
// is wider than the width, or for NaN. -3.14159 needs five characters, so width 4 gives nothing.
// -0.4 at no decimals gives "0" without a minus sign.
TEST(FieldCodec, FormatNumericRightAlignsOrGivesNothing) {
    EXPECT_EQ(formatNumeric(3.14159, 6, 2), "  3.14");
    EXPECT_EQ(formatNumeric(-3.14159, 5, 2), "-3.14");
    EXPECT_EQ(formatNumeric(-3.14159, 4, 2), "");
    EXPECT_EQ(formatNumeric(99.995, 5, 2), "");  // rounds up to 100.00
    EXPECT_EQ(formatNumeric(-0.4, 3, 0), "  0");
    EXPECT_EQ(formatNumeric(std::nan(""), 10, 0), "");
}

// The text has 25 characters, and each takes one byte in Windows-1252, while its UTF-8 form is
// longer because of the accents and the euro sign.
TEST(Codepage, AccentsRoundTripInWindows1252) {
    const std::string text = "Liège, Besançon, Ærø, 5 €";
    auto enc = encodeText(text, Codepage::Cp1252);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(enc->size(), 25u);
    EXPECT_EQ(decodeText(*enc, Codepage::Cp1252), text);
}

// Decoding all 256 bytes and encoding them back must give the same bytes in each codepage, so no
// two bytes decode to the same character. The same three bytes give the same letters in CP437 and
// CP850.
TEST(Codepage, EveryByteSurvivesARoundTripInEveryCodepage) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (Codepage cp : {Codepage::Cp1252, Codepage::Cp437, Codepage::Cp850}) {
        auto enc = encodeText(decodeText(all, cp), cp);
        ASSERT_TRUE(enc.has_value()) << codepageName(cp);
        EXPECT_EQ(*enc, all) << codepageName(cp);
    }
    EXPECT_EQ(decodeText("\x82\x85\x87", Codepage::Cp437), "éàç");
    EXPECT_EQ(decodeText("\x82\x85\x87", Codepage::Cp850), "éàç");
    EXPECT_EQ(decodeText("\xE9\xE0\xE7\x80", Codepage::Cp1252), "éàç€");
}

// encodeText returns nullopt both for a character the codepage lacks and for malformed UTF-8.
TEST(Codepage, CharacterOutsideTheCodepageIsRefused) {
    EXPECT_FALSE(encodeText("Łódź", Codepage::Cp1252).has_value());
    EXPECT_FALSE(encodeText("€", Codepage::Cp850).has_value());
    EXPECT_FALSE(encodeText("😀", Codepage::Cp1252).has_value());
    EXPECT_FALSE(encodeText("\xC3", Codepage::Cp1252).has_value());          // truncated UTF-8
    EXPECT_FALSE(encodeText("\xC0\xA9", Codepage::Cp1252).has_value());      // overlong ©
    EXPECT_FALSE(encodeText("\xE9t\xE9", Codepage::Cp1252).has_value());     // Latin-1, not UTF-8
    EXPECT_FALSE(encodeText("\xED\xA0\x80", Codepage::Cp1252).has_value());  // surrogate
}

// Only the language ids and driver names listed here are checked.
TEST(Codepage, LanguageDriversSelectTheirCodepage) {
    struct Case {
        uint8_t id;
        Codepage cp;
    };
    for (auto [id, cp] : std::vector<Case>{{0x00, Codepage::Cp1252},
                                           {0x03, Codepage::Cp1252},
                                           {0x57, Codepage::Cp1252},
                                           {0x58, Codepage::Cp1252},
                                           {0x59, Codepage::Cp1252},
                                           {0x01, Codepage::Cp437},
                                           {0x0D, Codepage::Cp437},
                                           {0x1B, Codepage::Cp1252},
                                           {0x02, Codepage::Cp850},
                                           {0x0E, Codepage::Cp850},
                                           {0x37, Codepage::Cp850}})
        EXPECT_EQ(codepageForLanguageId(id), cp) << int(id);
    EXPECT_EQ(codepageForDriverName("DBWINUS0"), Codepage::Cp1252);
    EXPECT_EQ(codepageForDriverName("DBWINWE0"), Codepage::Cp1252);
    EXPECT_EQ(codepageForDriverName("DB437FR0"), Codepage::Cp437);
    EXPECT_EQ(codepageForDriverName("DB850US0"), Codepage::Cp850);
}

// fromJulianDay must invert julianDay; 2024-03-15 is the day used.
TEST(Dates, JulianDaysMatchTheIndexFormat) {
    EXPECT_EQ((Date{1981, 1, 1}.julianDay()), 2444606);
    EXPECT_EQ((Date{2000, 1, 1}.julianDay()), 2451545);
    EXPECT_EQ((Date{1, 1, 1}.julianDay()), 1721426);
    EXPECT_EQ(Date::fromJulianDay(2460385), (Date{2024, 3, 15}));
}

// 150 × 366 steps is more than 150 years of days, reaching past 2049. The run crosses 1900, which
// is not a leap year, and 2000, which is. 2100 lies beyond it and is checked separately below.
TEST(Dates, JulianDaysRoundTripAcrossLeapYearsAndCenturies) {
    // Every day from 1899-12-25 on for 150 years follows the one before.
    Date d{1899, 12, 25};
    int64_t jdn = d.julianDay();
    for (int i = 0; i < 150 * 366; ++i) {
        Date next = Date::fromJulianDay(jdn + 1);
        ASSERT_TRUE(next.valid()) << next.toDbf();
        ASSERT_GT(next, d);
        ASSERT_EQ(next.julianDay(), jdn + 1);
        ASSERT_EQ(Date::fromDbf(next.toDbf()), next);
        d = next;
        ++jdn;
    }
    EXPECT_TRUE((Date{2000, 2, 29}.valid()));
    EXPECT_FALSE((Date{1900, 2, 29}.valid()));
    EXPECT_FALSE((Date{2100, 2, 29}.valid()));
    // fromDbf needs exactly eight digits: seven characters, or a letter among them, give nullopt.
    EXPECT_FALSE(Date::fromDbf("2024021").has_value());
    EXPECT_FALSE(Date::fromDbf("2024023a").has_value());
}
