#include <gtest/gtest.h>

#include "database/dbase/Codepage.h"
#include "database/dbase/Dates.h"

using namespace dbase;

TEST(Codepage, AccentsRoundTripInWindows1252) {
    const std::string text = "Liège, Besançon, Ærø, 5 €";
    auto enc = encodeText(text, Codepage::Cp1252);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(enc->size(), 25u);
    EXPECT_EQ(decodeText(*enc, Codepage::Cp1252), text);
}

TEST(Codepage, CharacterOutsideTheCodepageIsRefused) {
    EXPECT_FALSE(encodeText("Łódź", Codepage::Cp1252).has_value());
    EXPECT_FALSE(encodeText("\xC3", Codepage::Cp1252).has_value());  // truncated UTF-8
}

TEST(Dates, JulianDaysMatchTheIndexFormat) {
    EXPECT_EQ((Date{1981, 1, 1}.julianDay()), 2444606);
    EXPECT_EQ((Date{2000, 1, 1}.julianDay()), 2451545);
    EXPECT_EQ((Date{1, 1, 1}.julianDay()), 1721426);
    EXPECT_EQ(Date::fromJulianDay(2460385), (Date{2024, 3, 15}));
}
