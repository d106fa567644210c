// Key encodings of index files and their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/dbase/MdxKey.h"

using namespace dbase;

namespace {

// Uppercase two-digit bytes separated by single spaces, the form used by the expected strings
// below.
std::string hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string numKey(double v) {
    uint8_t k[12];
    encodeNumericKey(v, k);
    return hex(k, 12);
}

}  // namespace

// Byte 1 counts every digit from the first significant one to the last
// non-zero one, never stopping before the decimal point, with the zeros
// right after the point of a value below 1: readers that compare only as
// many digits as the stored key counts then tell 100 from 101.
TEST(NumericKey, PackedDecimalBytesMatchTheFormat) {
    // Each value's 12-byte encoding is compared as hex text. The entry for -0.0 matches that of 0,
    // so negative zero carries no sign.
    struct Case {
        double v;
        const char* bytes;
    } cases[] = {
        {0, "34 01 00 00 00 00 00 00 00 00 00 00"},
        {1, "35 05 10 00 00 00 00 00 00 00 00 00"},
        {5, "35 05 50 00 00 00 00 00 00 00 00 00"},
        {12, "36 09 12 00 00 00 00 00 00 00 00 00"},
        {1.5, "35 09 15 00 00 00 00 00 00 00 00 00"},
        {-3, "35 85 30 00 00 00 00 00 00 00 00 00"},
        {100, "37 0D 10 00 00 00 00 00 00 00 00 00"},
        {101, "37 0D 10 10 00 00 00 00 00 00 00 00"},
        {-100, "37 8D 10 00 00 00 00 00 00 00 00 00"},
        {120.5, "37 11 12 05 00 00 00 00 00 00 00 00"},
        {10.05, "36 11 10 05 00 00 00 00 00 00 00 00"},
        {1234, "38 11 12 34 00 00 00 00 00 00 00 00"},
        {1000000, "3B 1D 10 00 00 00 00 00 00 00 00 00"},
        {0.5, "34 05 50 00 00 00 00 00 00 00 00 00"},
        {0.05, "33 09 50 00 00 00 00 00 00 00 00 00"},
        {0.0001, "31 11 10 00 00 00 00 00 00 00 00 00"},
        {-0.25, "34 89 25 00 00 00 00 00 00 00 00 00"},
        {-12.5, "36 8D 12 50 00 00 00 00 00 00 00 00"},
        {-0.0, "34 01 00 00 00 00 00 00 00 00 00 00"},
        {99999999, "3C 21 99 99 99 99 00 00 00 00 00 00"},
        {1e19, "48 51 10 00 00 00 00 00 00 00 00 00"},
        {12345678901234567.0, "45 45 12 34 56 78 90 12 34 56 80 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(numKey(c.v), c.bytes) << c.v;
}

// Files written before the count followed that rule (100 counted 1) read
// and compare the same: nothing but zero depends on byte 1.
TEST(NumericKey, OlderDigitCountsReadAndCompareTheSame) {
    // The list includes neighbours that differ only in a late digit (100 and 101, 0.05 and 0.051),
    // and both signs.
    const double values[] = {100, 101, 0.05, 0.051, 1000000, -100, -120.5};
    for (double v : values) {
        uint8_t now[12], older[12];
        encodeNumericKey(v, now);
        std::memcpy(older, now, 12);
        // Rebuilds the older count. The loop scans 20 packed digits from byte 2, high nibble
        // first, and digits ends as the position of the last non-zero one. For 100 the nibbles are
        // 1,0,0, so digits is 1.
        int digits = 0;
        for (int d = 0; d < 20; ++d)
            if ((d % 2 == 0 ? older[2 + d / 2] >> 4 : older[2 + d / 2] & 15) != 0) digits = d + 1;
        // Keeps the sign bit (0x80), puts the count from bit 2 upward, and sets bit 0.
        older[1] = uint8_t((older[1] & 0x80) | (digits << 2) | 1);
        EXPECT_DOUBLE_EQ(decodeNumericKey(older), v);
        // The older key must equal the current one and sort like it against every other value, not
        // only decode to the same number.
        EXPECT_EQ(compareNumericKeys(older, now), 0) << v;
        for (double w : values) {
            uint8_t other[12];
            encodeNumericKey(w, other);
            int c = compareNumericKeys(older, other);
            EXPECT_EQ(c < 0 ? -1 : (c > 0 ? 1 : 0), v < w ? -1 : (v > w ? 1 : 0)) << v << " " << w;
        }
    }
}

// Parsing the stored text must produce the same bytes as encoding the double strtod reads from it.
// An all-blank text and "-0.00" both meet the encoding of 0.
TEST(NumericKey, TextAndDoubleGiveTheSameKey) {
    const char* texts[] = {"   12.5000", "-3",    "0.0500",       "     ",
                           "100",        "-0.00", "1234567.1250", "100.0000"};
    for (const char* t : texts) {
        uint8_t a[12], b[12];
        encodeNumericKeyText(t, std::strlen(t), a);
        encodeNumericKey(std::strtod(t, nullptr), b);
        EXPECT_EQ(hex(a, 12), hex(b, 12)) << t;
    }
}

TEST(NumericKey, ComparisonFollowsTheValuesNotTheBytes) {
    // Values in ascending order; zero sits between negatives and positives
    // although its exponent byte is above that of 0.05.
    std::vector<double> values = {-1e9, -1234, -12.5, -3, -0.05, 0,   0.0001, 0.05,     0.5,
                                  1,    1.5,   5,     12, 99,    100, 1234,   99999999, 1e15};
    // Every ordered pair, each key against itself included, is compared. Only the sign of the
    // result is checked, against the positions in the ascending list.
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = 0; j < values.size(); ++j) {
            uint8_t a[12], b[12];
            encodeNumericKey(values[i], a);
            encodeNumericKey(values[j], b);
            int c = compareNumericKeys(a, b);
            int want = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(c < 0 ? -1 : (c > 0 ? 1 : 0), want) << values[i] << " vs " << values[j];
        }
    }
}

// The fixed seed makes the run repeatable. The values have two decimals and lie between -1000000
// and 1000000.
TEST(NumericKey, DecodesBackToTheValue) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int64_t> d(-100000000, 100000000);
    for (int i = 0; i < 2000; ++i) {
        double v = static_cast<double>(d(rng)) / 100.0;
        uint8_t k[12];
        encodeNumericKey(v, k);
        EXPECT_DOUBLE_EQ(decodeNumericKey(k), v);
    }
}

TEST(DateKey, JulianDayAsLittleEndianDouble) {
    struct Case {
        double jdn;
        const char* bytes;
    } cases[] = {
        {2444606, "00 00 00 00 9F A6 42 41"},        {2451544, "00 00 00 00 2C B4 42 41"},
        {2451545, "00 00 00 80 2C B4 42 41"},        {2460385, "00 00 00 80 70 C5 42 41"},
        {kBlankDateHigh, "7D C3 94 25 AD 49 B2 54"},
    };
    for (const auto& c : cases) {
        uint8_t k[8];
        encodeDateKey(c.jdn, k);
        EXPECT_EQ(hex(k, 8), c.bytes);
    }
    // The blank markers must be recognised by isBlankDateKey. The high one sorts after a real day
    // and the low one before it.
    uint8_t blank[8], low[8], day[8];
    encodeDateKey(kBlankDateHigh, blank);
    encodeDateKey(kBlankDateLow, low);
    encodeDateKey(2460385, day);
    EXPECT_TRUE(isBlankDateKey(blank));
    EXPECT_TRUE(isBlankDateKey(low));
    EXPECT_FALSE(isBlankDateKey(day));
    EXPECT_GT(compareKeys('D', blank, day, 8), 0);
    EXPECT_LT(compareKeys('D', low, day, 8), 0);
}

// entries compares a key and record number with another. The descending order reverses only the
// key comparison: with equal keys, record 1 still comes before record 2 in both orders.
TEST(KeyOrder, DescendingReversesKeysButNotRecordNumbers) {
    KeyOrder asc{'C', 3, false}, desc{'C', 3, true};
    // As wide as any key type reads, so that no compiler sees a short read.
    const uint8_t a[8] = {'A', 'A', 'A'};
    const uint8_t b[8] = {'B', 'B', 'B'};
    EXPECT_LT(asc.entries(a, 5, b, 1), 0);
    EXPECT_GT(desc.entries(a, 5, b, 1), 0);
    EXPECT_LT(asc.entries(a, 1, a, 2), 0);
    EXPECT_LT(desc.entries(a, 1, a, 2), 0);
}
