// Key expressions: parsing against a table's fields and evaluation on
// record bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxKey.h"

using namespace dbase;

namespace {

// A record with the fields used below, laid out as a table file stores them.
struct Rec {
    // Field descriptors in declaration order; each one's offset comes from add, so the order of
    // the add calls fixes the layout.
    std::vector<FieldDesc> fields;
    std::vector<uint8_t> bytes;

    // The layout ends at byte 96 (the last field, GRAND, starts at 76 and is 20 long). Filling it
    // with spaces leaves every field blank until put writes it.
    Rec() {
        add("KM_KM", 'N', 19, 4);
        add("KM_DATE", 'D', 8, 0);
        add("KM_BUS_ID", 'N', 11, 0);
        add("NOM", 'C', 6, 0);
        add("VALTXT", 'C', 8, 0);
        add("LIVRE", 'L', 1, 0);
        add("REM", 'M', 10, 0);
        add("COEF", 'F', 12, 3);
        add("GRAND", 'N', 20, 2);
        bytes.assign(fields.back().offset + fields.back().length, ' ');
    }
    // The first field starts at offset 1, so byte 0 comes before any field. Each later field
    // starts where the previous one ends: KM_DATE at 1+19=20, KM_BUS_ID at 28, and so on.
    void add(const char* n, char t, uint8_t len, uint8_t dec) {
        uint32_t off = fields.empty() ? 1 : fields.back().offset + fields.back().length;
        fields.push_back(FieldDesc{n, t, len, dec, off});
    }
    // Writes a field as its stored text. Character fields are left-aligned and padded with spaces;
    // other types are right-aligned. So put("KM_BUS_ID", "42") stores nine spaces then "42". Text
    // longer than the field is cut to its length, and an unknown name writes nothing. It returns
    // the record so calls can be chained.
    Rec& put(const char* name, const std::string& stored) {
        for (auto& f : fields)
            if (f.name == name) {
                std::string s = stored;
                if (f.type == 'C')
                    s.resize(f.length, ' ');
                else
                    s = std::string(f.length - std::min<size_t>(f.length, s.size()), ' ') + s;
                std::memcpy(bytes.data() + f.offset, s.data(), f.length);
            }
        return *this;
    }
};

// Parses the expression against the record's fields and evaluates it into a buffer keyLength bytes
// long. A parse failure is reported with the parser's reason and gives "", so the caller's
// comparison fails too. Blank dates are evaluated with kBlankDateHigh.
std::string keyText(const std::string& expr, const Rec& r) {
    std::string why;
    auto e = KeyExpr::parse(expr, r.fields, Codepage::Cp1252, &why);
    EXPECT_TRUE(e) << expr << ": " << why;
    if (!e) return "";
    EXPECT_EQ(e->keyType(), 'C');
    std::string out(e->keyLength(), '\0');
    e->evaluate(r.bytes.data(), reinterpret_cast<uint8_t*>(out.data()), kBlankDateHigh);
    return out;
}

// The key bytes of any type.
std::string keyBytes(const std::string& expr, const Rec& r) {
    std::string why;
    auto e = KeyExpr::parse(expr, r.fields, Codepage::Cp1252, &why);
    EXPECT_TRUE(e) << expr << ": " << why;
    if (!e) return "";
    std::string out(e->keyLength(), '\0');
    e->evaluate(r.bytes.data(), reinterpret_cast<uint8_t*>(out.data()), kBlankDateHigh);
    return out;
}

// Numeric keys are read into a 12-byte buffer and decoded back to a double, so the tests compare
// values rather than bytes.
double keyNumber(const std::string& expr, const Rec& r) {
    std::string why;
    auto e = KeyExpr::parse(expr, r.fields, Codepage::Cp1252, &why);
    EXPECT_TRUE(e) << expr << ": " << why;
    if (!e) return -1;
    EXPECT_EQ(e->keyType(), 'N');
    uint8_t k[12];
    e->evaluate(r.bytes.data(), k, kBlankDateHigh);
    return decodeNumericKey(k);
}

}  // namespace

// Traced: 99999999-20261216 = 79738783, written 8 wide, then 42 right-aligned in 11 columns. The
// next day gives 79738782, which is smaller and so sorts first.
TEST(KeyExpr, OdometerTagOrdersNewestDayFirstThenBus) {
    const std::string expr = "STR(99999999-VAL(DTOS(KM_DATE)),8)+STR(KM_BUS_ID,11)";
    Rec r;
    r.put("KM_DATE", "20261216").put("KM_BUS_ID", "42");
    EXPECT_EQ(keyText(expr, r), "79738783         42");
    // Later day -> smaller key; same day -> by bus.
    Rec later, other;
    later.put("KM_DATE", "20261217").put("KM_BUS_ID", "999");
    other.put("KM_DATE", "20261216").put("KM_BUS_ID", "7");
    EXPECT_LT(keyText(expr, later), keyText(expr, other));
    EXPECT_LT(keyText(expr, other), keyText(expr, r));
    // A blank date sorts after every real day.
    Rec blank;
    blank.put("KM_BUS_ID", "1");
    EXPECT_EQ(keyText(expr, blank), "99999999          1");
}

// The date cases cross month ends: 2024-03-15 plus 17 days is April 1. Minus 15 days lands on
// February 29, since 2024 is a leap year. UPPER maps \xE8 to \xC8 under Cp1252. NOM keeps its full
// width of 6, so "li\xE8ge" gains a trailing space. The alias prefix "T_KM->" is accepted, and VAL
// of non-numeric text gives 0.
TEST(KeyExpr, TableOfExpressions) {
    Rec r;
    r.put("KM_KM", "1234.5000").put("KM_DATE", "20240315").put("KM_BUS_ID", "7");
    r.put("NOM", "li\xE8ge").put("VALTXT", " -12.5xy");
    struct Case {
        const char* expr;
        const char* key;
    } cases[] = {
        {"STR(KM_BUS_ID,11)+STR(KM_BUS_ID,3)", "          7  7"},
        {"str(km_bus_id, 4)", "   7"},
        {"STR(KM_KM)", "      1235"},  // default width 10, rounded
        {"STR(KM_KM,9,2)", "  1234.50"},
        {"STR(KM_KM,3)", "***"},  // does not fit
        {"STR(-KM_BUS_ID,4)", "  -7"},
        {"STR(2.5,3)", "  3"},  // half away from zero
        {"STR(-2.5,3)", " -3"},
        {"DTOS(KM_DATE)", "20240315"},
        {"DTOS(KM_DATE+17)", "20240401"},
        {"DTOS(KM_DATE-15)", "20240229"},
        {"UPPER(NOM)", "LI\xC8GE "},
        {"NOM+'#'+DTOS(KM_DATE)", "li\xE8ge #20240315"},
        {"T_KM->NOM", "li\xE8ge "},
        {"STR(VAL(VALTXT),6,1)", " -12.5"},
        {"STR(VAL(NOM),2)", " 0"},
        {"STR(KM_DATE-KM_DATE+3,2)", " 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyText(c.expr, r), c.key) << c.expr;
}

// -0.0500 decodes to -0.05. For dates, the key type is 'D' and 8 bytes long. KM_DATE is field
// index 1, and 20000101 is Julian day 2451545.
TEST(KeyExpr, NumericAndDateResults) {
    Rec r;
    r.put("KM_KM", "-0.0500").put("KM_DATE", "20000101").put("KM_BUS_ID", "12");
    EXPECT_DOUBLE_EQ(keyNumber("KM_KM", r), -0.05);
    EXPECT_DOUBLE_EQ(keyNumber("KM_BUS_ID + 3 - 1", r), 14);
    EXPECT_DOUBLE_EQ(keyNumber("VAL(DTOS(KM_DATE))", r), 20000101);
    EXPECT_DOUBLE_EQ(keyNumber("KM_DATE - KM_DATE", r), 0);
    Rec blank;
    EXPECT_DOUBLE_EQ(keyNumber("KM_BUS_ID", blank), 0);  // a blank number is 0

    std::string why;
    auto d = KeyExpr::parse("KM_DATE", r.fields, Codepage::Cp1252, &why);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->keyType(), 'D');
    EXPECT_EQ(d->keyLength(), 8);
    EXPECT_EQ(d->singleField(), 1);
    uint8_t k[8];
    d->evaluate(r.bytes.data(), k, kBlankDateHigh);
    EXPECT_DOUBLE_EQ(decodeDateKey(k), 2451545);
    // A blank date's key depends on the blank value passed in: kBlankDateLow decodes to 0,
    // kBlankDateHigh to itself.
    d->evaluate(blank.bytes.data(), k, kBlankDateLow);
    EXPECT_DOUBLE_EQ(decodeDateKey(k), 0.0);
    d->evaluate(blank.bytes.data(), k, kBlankDateHigh);
    EXPECT_DOUBLE_EQ(decodeDateKey(k), kBlankDateHigh);
}

// singleField is the field's index in fields when the key is that field alone, and -1 otherwise. A
// numeric field alone gives a 12-byte key; a character field keeps its own length (6 for NOM). Two
// STR(...,11) parts give 22.
TEST(KeyExpr, SingleFieldAndWidths) {
    Rec r;
    std::string why;
    auto a = KeyExpr::parse("km_bus_id", r.fields, Codepage::Cp1252, &why);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->singleField(), 2);
    EXPECT_EQ(a->keyLength(), 12);
    auto b =
        KeyExpr::parse("STR(KM_BUS_ID,11)+STR(KM_BUS_ID,11)", r.fields, Codepage::Cp1252, &why);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->singleField(), -1);
    EXPECT_EQ(b->keyLength(), 22);
    auto c = KeyExpr::parse("NOM", r.fields, Codepage::Cp1252, &why);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->keyLength(), 6);
    EXPECT_EQ(c->singleField(), 3);
}

// Each expression must be refused, and a reason must be given. The two widths of 60 add to 120,
// over the limit of 100.
TEST(KeyExpr, UnknownThingsAreRefusedNotGuessed) {
    Rec r;
    const char* bad[] = {
        "NOPE",       // unknown field
        "LIVRE",      // logical field
        "REM",        // memo field
        "TRIM(NOM)",  // function we do not evaluate
        "SUBSTR(NOM,1,2)",
        "NOM+KM_BUS_ID",  // type mismatch
        "STR(NOM,4)",
        "DTOS(KM_BUS_ID)",
        "STR(KM_BUS_ID,KM_BUS_ID)",  // width must be a constant
        "STR(KM_BUS_ID,11",          // unbalanced
        "KM_BUS_ID*2",               // operator we do not evaluate
        "",
        "STR(KM_BUS_ID,60)+STR(KM_BUS_ID,60)",  // wider than 100
        "'abc",
    };
    for (const char* e : bad) {
        std::string why;
        EXPECT_FALSE(KeyExpr::parse(e, r.fields, Codepage::Cp1252, &why)) << e;
        EXPECT_FALSE(why.empty()) << e;
    }
}

// Exponent forms are read to their value and given that value's numeric key. STR then rounds
// -12.125 to -12.13, away from zero. Text that cannot be read, such as "1E", counts as a blank
// field, so its value is 0.
TEST(KeyExpr, FloatFieldInExponentFormGetsTheKeyOfItsValue) {
    struct Case {
        const char* stored;
        double value;
        const char* str;  // STR(COEF,8,2)
    } cases[] = {
        {"-0.25E1", -2.5, "   -2.50"}, {"1.5E+2", 150, "  150.00"},
        {"2500E-3", 2.5, "    2.50"},  {"   -12.125", -12.125, "  -12.13"},
        {"1E", 0, "    0.00"},  // unreadable: blank
    };
    for (const auto& c : cases) {
        Rec r;
        r.put("COEF", c.stored);
        uint8_t want[12];
        encodeNumericKey(c.value, want);
        EXPECT_EQ(keyBytes("COEF", r), std::string(reinterpret_cast<char*>(want), 12)) << c.stored;
        EXPECT_EQ(keyText("STR(COEF,8,2)", r), c.str) << c.stored;
    }
}

namespace {

// The numeric conventions of a locale whose decimal separator is a comma,
// for the duration of a test (the program's Qt application takes the
// user's locale at start-up); skipped where the system has none.
class CommaLocale : public ::testing::Test {
  protected:
    // Saves the current LC_NUMERIC name, then takes the first candidate locale that exists and
    // whose decimal point is a comma. If none fits, the saved locale is restored and the test is
    // skipped.
    void SetUp() override {
        before_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"fr_BE.UTF-8", "fr_BE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                 "de_DE.UTF-8", "nl_BE.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',')
                return;
        }
        std::setlocale(LC_NUMERIC, before_.c_str());
        GTEST_SKIP() << "no locale with a decimal comma (scripts/install-deps.sh makes fr_BE)";
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, before_.c_str()); }
    void useC() { std::setlocale(LC_NUMERIC, "C"); }
    // Runs the same search as SetUp again, to switch back to a comma locale after useC.
    void useComma() { SetUp(); }

    std::string before_;
};

}  // namespace

// Numbers in expressions, in fields and in STR's text are read and written
// as the field codec does, not as the locale says: the program (whose
// locale is the user's) and the data tool write the same key.
TEST_F(CommaLocale, KeysDoNotFollowTheLocale) {
    // GRAND's 17 significant digits test precision, not just the separator. 12345678901234567 is
    // not exactly representable as a double, so STR shows 12345678901234568.00.
    Rec r;
    r.put("KM_KM", "1234.5000").put("KM_BUS_ID", "7").put("VALTXT", " 2.5 km");
    r.put("COEF", "-0.25E1").put("GRAND", "123456789012345.67");
    Rec big;
    big.put("GRAND", "12345678901234567.00");
    struct Case {
        const char* expr;
        const Rec& rec;
        const char* text;  // for character keys
    } cases[] = {
        {"STR(KM_KM+1.5,12,3)", r, "    1236.000"},
        {"STR(GRAND,20,2)", r, "  123456789012345.67"},
        {"STR(GRAND,22,2)", big, "  12345678901234568.00"},
        {"STR(VAL(VALTXT)+0.25,6,2)", r, "  2.75"},
        {"STR(COEF,6,1)", r, "  -2.5"},
        {"GRAND", r, nullptr},
        {"KM_KM+.5", r, nullptr},
        {"VAL(VALTXT)", r, nullptr},
        {"COEF", r, nullptr},
    };
    // Each key is evaluated once in the C locale and once with a decimal comma, and the bytes must
    // match. Character keys are also checked against their expected text.
    for (const auto& c : cases) {
        useC();
        const std::string inC = keyBytes(c.expr, c.rec);
        useComma();
        const std::string withComma = keyBytes(c.expr, c.rec);
        EXPECT_EQ(withComma, inC) << c.expr;
        if (c.text) {
            EXPECT_EQ(withComma, c.text) << c.expr;
        }
    }
    // Numeric results are checked against the encoding of their value: 1234.5 + .5 is 1235.
    uint8_t want[12];
    encodeNumericKey(123456789012345.67, want);
    EXPECT_EQ(keyBytes("GRAND", r), std::string(reinterpret_cast<char*>(want), 12));
    encodeNumericKey(1235.0, want);
    EXPECT_EQ(keyBytes("KM_KM+.5", r), std::string(reinterpret_cast<char*>(want), 12));
}
