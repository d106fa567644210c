// Text conversions of field values: numbers, dates, booleans and the refusal
// messages, under a pinned locale and a pinned "today".
#include <gtest/gtest.h>

#include "database/cursor/Conversions.h"

namespace corvanel {
namespace {

// Shared converter for most tests. Belgian French writes ',' as its decimal separator, and the
// pinned today of 15 June 2026 fixes how two-digit years expand, so results depend on neither the
// machine nor the clock. The function-local static is built on the first call and reused after
// that.
const Conversions& frBE() {
    static const Conversions c(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15));
    return c;
}

// Each case pairs a double with its general-format text. The text keeps up to 15 significant
// digits: 1/3 gives fifteen 3s and 2/3 rounds its last digit up to 7. Negative zero shows as "0".
// Exponent notation appears from 1e15 in magnitude upward and for 1.5e-7, while 0.00001 stays
// plain.
TEST(ConversionsTest, NumbersInTheGeneralFormat) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5, "5"},
        {-0.0, "0"},
        {0, "0"},
        {0.1, "0,1"},
        {-2.5, "-2,5"},
        {1234567.891, "1234567,891"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {123456789012345, "123456789012345"},
        {-999999999999999, "-999999999999999"},
        {-245300, "-245300"},
        {1e15, "1E15"},
        {-1e15, "-1E15"},
        {1.5e20, "1,5E20"},
        {0.00001, "0,00001"},
        {1.5e-7, "1,5E-7"},
        {99999999999.0, "99999999999"},
        {100000.25, "100000,25"},
    };
    // Streaming c.value after the expectation names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(frBE().formatNumber(c.value), QString::fromUtf8(c.text)) << c.value;
    // Another locale, another separator.
    const Conversions en(QLocale(QLocale::English, QLocale::UnitedStates), QDate(2026, 6, 15));
    // US English switches the decimal separator to '.', and neither locale groups thousands in the
    // general format.
    EXPECT_EQ(en.formatNumber(1234.5), QStringLiteral("1234.5"));
}

TEST(ConversionsTest, GroupedNumbersSeparateThousandsByANarrowNoBreakSpace) {
    const struct {
        double value;
        const char* text;  // "_" stands for U+202F
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1_000"},
        {-1000, "-1_000"},
        {245300, "245_300"},
        {1234567.5, "1_234_567,5"},
        {-999, "-999"},
        {100000.25, "100_000,25"},
        {1.5e20, "1,5E20"},
    };
    // The expected texts are written with '_', and each '_' is replaced by U+202F before
    // comparing. So 1234567.5 expects "1 234 567,5" with narrow no-break spaces.
    for (const auto& c : cases)
        EXPECT_EQ(frBE().formatGrouped(c.value),
                  QString::fromUtf8(c.text).replace(QLatin1Char('_'), QChar(0x202F)))
            << c.value;
}

// The accepted texts cover surrounding blanks, a leading '+', an exponent in either case, a
// separator with no digit on one side, and leading zeros. Each must read to exactly the listed
// double.
TEST(ConversionsTest, ReadingNumbers) {
    const struct {
        const char* text;
        double value;
    } accepted[] = {
        {"5", 5},       {" 12,5 ", 12.5}, {"+3", 3},   {"-0", 0},        {"1E3", 1000},
        {"1e-2", 0.01}, {",5", 0.5},      {"12,", 12}, {"-7,25", -7.25}, {"0032767", 32767},
    };
    for (const auto& c : accepted) {
        const auto v = frBE().readNumber(QString::fromUtf8(c.text));
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
        // "-0" must come back as positive zero. Only signbit tells the two apart, because -0.0 ==
        // 0 compares equal.
        if (*v == 0) {
            EXPECT_FALSE(std::signbit(*v)) << "no negative zero: " << c.text;
        }
    }
    // A dot is not the decimal separator in French (and may be a thousands
    // separator to the user): refused rather than read a thousand times off.
    for (const char* text :
         {"", "  ", "abc", "1.5", "1 000", "1,2,3", "E5", "--1", "1e", "1e400", "12a", "0x10", "٣"})
        EXPECT_FALSE(frBE().readNumber(QString::fromUtf8(text)).has_value()) << text;
    // The refusals above include an exponent such as 1e400 that overflows a double. The English
    // converter turns the separator rule around: "1.5" reads as 1.5, and "1,5" is refused.
    const Conversions en(QLocale(QLocale::English, QLocale::UnitedStates), QDate(2026, 6, 15));
    EXPECT_EQ(en.readNumber(QStringLiteral("1.5")), 1.5);
    EXPECT_FALSE(en.readNumber(QStringLiteral("1,5")).has_value());
}

// Formatting then reading back returns the same double for each listed value. This includes
// 0.142857142857143, which has exactly 15 significant digits.
TEST(ConversionsTest, FormattedNumbersReadBack) {
    // Up to 15 significant digits come back exactly.
    for (double v : {0.1, 0.142857142857143, 123456.789, -42.0, 1e-6, 3.0e19, 2147483647.0}) {
        const auto back = frBE().readNumber(frBE().formatNumber(v));
        ASSERT_TRUE(back.has_value()) << v;
        EXPECT_EQ(*back, v);
    }
}

// The date format keeps the locale's day-month order and separators but writes four-digit years. 3
// February 1926 shows as "3/02/1926", because 'd' has no leading zero while 'MM' does.
TEST(ConversionsTest, DatesShowWithFourDigitYears) {
    EXPECT_EQ(frBE().dateFormat(), QStringLiteral("d/MM/yyyy"));
    EXPECT_EQ(frBE().formatDate(QDate(2026, 12, 16)), QStringLiteral("16/12/2026"));
    EXPECT_EQ(frBE().formatDate(QDate(1926, 2, 3)), QStringLiteral("3/02/1926"));
    // An invalid QDate formats as an empty string rather than as a partial date.
    EXPECT_EQ(frBE().formatDate(QDate()), QString());
    // Every shown date reads back as the same day, a century ago included.
    for (const QDate& d : {QDate(1926, 12, 16), QDate(2026, 12, 16), QDate(2099, 1, 1)})
        EXPECT_EQ(frBE().readDate(frBE().formatDate(d)), d);
}

// For each locale, formatDate must equal QLocale::toString with the converter's own dateFormat, so
// its output agrees with Qt's for that format. The year 987 checks a year shorter than four
// digits.
TEST(ConversionsTest, DatesAreWrittenAsTheLocaleWritesThemInItsFormat) {
    // Short formats of numbers and separators are written without the
    // locale; these, and formats with names or quoted text, read the same.
    const QLocale locales[] = {QLocale(QLocale::French, QLocale::Belgium),
                               QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::Japanese, QLocale::Japan),
                               QLocale(QLocale::Arabic, QLocale::Egypt),
                               QLocale(QLocale::Bulgarian, QLocale::Bulgaria)};
    for (const QLocale& l : locales) {
        // No today is given here; the expectation does not use one, so formatting must not depend
        // on it.
        const Conversions c(l);
        for (const QDate& d : {QDate(2026, 1, 5), QDate(1999, 12, 31), QDate(987, 10, 1)})
            EXPECT_EQ(c.formatDate(d), l.toString(d, c.dateFormat()))
                << l.name().toStdString() << " " << c.dateFormat().toStdString();
    }
}

// Parts may be separated by '/', '-' or '.', with blanks around the whole text, and a day, month
// or year may have one digit. Four-digit years stay as typed, so 1899 is kept. Two-digit years
// expand around 2026: 45 gives 2045, 46 gives 1946 and 7 gives 2007.
TEST(ConversionsTest, ReadingDates) {
    const struct {
        const char* text;
        QDate date;
    } accepted[] = {
        {"16/12/26", QDate(2026, 12, 16)},   {"16/12/95", QDate(1995, 12, 16)},
        {"1/2/2003", QDate(2003, 2, 1)},     {"16-12-2026", QDate(2026, 12, 16)},
        {"16.12.2026", QDate(2026, 12, 16)}, {" 29/02/2024 ", QDate(2024, 2, 29)},
        {"1/1/45", QDate(2045, 1, 1)},       {"1/1/46", QDate(1946, 1, 1)},
        {"5/6/7", QDate(2007, 6, 5)},        {"31/12/1899", QDate(1899, 12, 31)},
    };
    // The refusals cover impossible days (29 February 2023, day 32, day 0, month 13), missing or
    // extra parts, empty parts, three- or five-digit years, trailing separators and digits with no
    // separator.
    for (const auto& c : accepted)
        EXPECT_EQ(frBE().readDate(QString::fromUtf8(c.text)), c.date) << c.text;
    for (const char* text :
         {"", "29/02/2023", "32/01/2026", "16/13/2026", "16/12", "16/12/026", "abc", "16/12/2026/1",
          "16//12/2026", "16/12/2026/", "16/12/20261", "0/12/2026", "16122026", "16/12/-5"})
        EXPECT_FALSE(frBE().readDate(QString::fromUtf8(text)).has_value()) << text;
}

// Per these cases, two-digit years fall in a 100-year window from 80 years before today's year to
// 19 after. In 2070 that is 1990..2089, so 89 gives 2089 and 90 gives 1990. In 2026 it is
// 1946..2045, which matches 45 and 46 in the test above.
TEST(ConversionsTest, TwoDigitYearsFollowToday) {
    const Conversions later(QLocale(QLocale::French, QLocale::Belgium), QDate(2070, 1, 1));
    EXPECT_EQ(later.expandYear(95), 1995);  // 1990..2089 around 2070
    EXPECT_EQ(later.expandYear(89), 2089);
    EXPECT_EQ(later.expandYear(90), 1990);
    EXPECT_EQ(frBE().expandYear(26), 2026);
    EXPECT_EQ(frBE().expandYear(0), 2000);
}

// US English reads the month first, so "16/12/2026" asks for month 16 and is refused. Formatting
// uses the same month-first order.
TEST(ConversionsTest, OrderOfTypedDatesFollowsTheLocale) {
    const Conversions us(QLocale(QLocale::English, QLocale::UnitedStates), QDate(2026, 6, 15));
    EXPECT_EQ(us.readDate(QStringLiteral("12/16/2026")), QDate(2026, 12, 16));
    EXPECT_FALSE(us.readDate(QStringLiteral("16/12/2026")).has_value());
    EXPECT_EQ(us.formatDate(QDate(2026, 12, 16)), QStringLiteral("12/16/2026"));
}

// The fallback can only be seen where the system locale is C, so the test skips itself on any
// other machine.
TEST(ConversionsTest, MachineWithoutLocaleGetsFrenchTexts) {
    if (QLocale::system().language() != QLocale::C)
        GTEST_SKIP() << "the machine has a locale of its own";
    const QLocale l = Conversions::defaultLocale();
    EXPECT_EQ(l.language(), QLocale::French);
    const Conversions c(l, QDate(2026, 6, 15));
    EXPECT_EQ(c.formatNumber(2.5), QStringLiteral("2,5"));
    EXPECT_EQ(c.formatDate(QDate(2026, 12, 16)), QStringLiteral("16/12/2026"));
}

// A case-insensitive prefix of "faux" or "vrai", from one letter up, reads as False or True, and
// blank text reads as Empty. Anything longer or different, such as "fauxx", "oui" or "true", is
// Invalid. Both functions are static, so they use no locale.
TEST(ConversionsTest, BooleanTexts) {
    using B = Conversions::BooleanText;
    const struct {
        const char* text;
        B result;
    } cases[] = {
        {"f", B::False},    {"FA", B::False},      {"faux", B::False},  {"Faux", B::False},
        {"V", B::True},     {"vRaI", B::True},     {"", B::Empty},      {"  ", B::Empty},
        {"x", B::Invalid},  {"fauxx", B::Invalid}, {"oui", B::Invalid}, {"true", B::Invalid},
        {"vf", B::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Conversions::readBoolean(QString::fromUtf8(c.text)), c.result) << c.text;
    EXPECT_EQ(Conversions::formatBoolean(true), QStringLiteral("Vrai"));
    EXPECT_EQ(Conversions::formatBoolean(false), QStringLiteral("Faux"));
}

// Most messages are static. rangeMessage is called on a converter, and its bounds appear
// ungrouped, as in -32768.
TEST(ConversionsTest, RefusalMessages) {
    EXPECT_EQ(Conversions::notAFloatMessage(QStringLiteral("abc"), QStringLiteral("Kilometre")),
              QStringLiteral("'abc' n'est pas une valeur flottante correcte pour le champ "
                             "'Kilometre'"));
    EXPECT_EQ(Conversions::notADateMessage(QStringLiteral("31/02/2026")),
              QStringLiteral("'31/02/2026' n'est pas une date correcte"));
    EXPECT_EQ(Conversions::notABooleanMessage(QStringLiteral("peut-être"), QStringLiteral("Livre")),
              QStringLiteral("'peut-être' n'est pas une valeur booléenne correcte pour le champ "
                             "'Livre'"));
    EXPECT_EQ(frBE().rangeMessage(32768, QStringLiteral("Identifiant"), -32768, 32767),
              QStringLiteral("32768 n'est pas une valeur correcte pour le champ 'Identifiant'. "
                             "Les valeurs doivent être comprises entre -32768 et 32767"));
    // Texts holding "%1" are shown as typed.
    EXPECT_EQ(Conversions::textTooLongMessage(QStringLiteral("%1%2"), QStringLiteral("X"), 1),
              QStringLiteral("'%1%2' est trop long pour le champ 'X' (longueur maximale : 1)"));
}

}  // namespace
}  // namespace corvanel
