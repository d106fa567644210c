// Calendar days as the files store them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbase {

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;

    bool valid() const;
    // Julian Day Number (0001-01-01 = 1721426, 2000-01-01 = 2451545).
    int64_t julianDay() const;
    static Date fromJulianDay(int64_t jdn);
    // "YYYYMMDD", the form of a D field.
    std::string toDbf() const;
    // Parses "YYYYMMDD"; nullopt when it is not a valid calendar day.
    static std::optional<Date> fromDbf(std::string_view text);
    static Date today();
    Date addDays(int64_t n) const { return fromJulianDay(julianDay() + n); }
};

}  // namespace dbase
