// Key expressions: parsing against a table's fields and evaluation on
// record bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/dbase/KeyExpr.h"
#include "database/dbase/MdxKey.h"

using namespace dbase;

namespace {

// A record with the fields used below, laid out as a table file stores them.
struct Rec {
    std::vector<FieldDesc> fields;
    std::vector<uint8_t> bytes;

    Rec() {
        add("KM_KM", 'N', 19, 4);
        add("KM_DATE", 'D', 8, 0);
        add("KM_BUS_ID", 'N', 11, 0);
        add("NOM", 'C', 6, 0);
        add("VALTXT", 'C', 8, 0);
        add("LIVRE", 'L', 1, 0);
        add("REM", 'M', 10, 0);
        bytes.assign(1 + 19 + 8 + 11 + 6 + 8 + 1 + 10, ' ');
    }
    void add(const char* n, char t, uint8_t len, uint8_t dec) {
        uint32_t off = fields.empty() ? 1 : fields.back().offset + fields.back().length;
        fields.push_back(FieldDesc{n, t, len, dec, off});
    }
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
    d->evaluate(blank.bytes.data(), k, kBlankDateLow);
    EXPECT_DOUBLE_EQ(decodeDateKey(k), 0.0);
    d->evaluate(blank.bytes.data(), k, kBlankDateHigh);
    EXPECT_DOUBLE_EQ(decodeDateKey(k), kBlankDateHigh);
}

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
