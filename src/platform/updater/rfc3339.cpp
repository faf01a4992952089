/*
 * Parses one RFC 3339 date-time into a DateTime with a Cursor that reads left to right. Each
 * component is a fixed count of digits with a range check, and each separator is matched one
 * character at a time. The first mismatch returns an error naming the component. The day-of-month
 * check and the leap-second check run once the fields they depend on have been read.
 */
#include "updater/rfc3339.hpp"

#include <string>

namespace platform::updater {
namespace {

bool is_leap_year(int year) {
    // Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1 to 12; parse_rfc3339 checks that before calling.
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }
    void skip() { ++m_pos; }

    // Exactly `count` ASCII digits, as a number within [low, high].
    Result<int> digits(int count, int low, int high, const char* component) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_end())
                return fail("premature end of input while reading the " + name(component));
            const char c = m_text[m_pos];
            if (c < '0' || c > '9')
                return fail("the " + name(component) + " could not be parsed");
            value = value * 10 + (c - '0');
            ++m_pos;
        }
        if (value < low || value > high)
            return fail("the " + name(component) + " is out of range");
        return value;
    }

    Result<void> literal(char expected, const char* where) {
        if (at_end())
            return fail(std::string("premature end of input, expected ") + where);
        if (m_text[m_pos] != expected)
            return fail(std::string("expected ") + where);
        ++m_pos;
        return {};
    }

private:
    static std::string name(const char* component) {
        return std::string("`") + component + "` component";
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    Cursor in(text);
    DateTime t;
    t.year = TRY(in.digits(4, 0, 9999, "year"));
    TRY_VOID(in.literal('-', "`-` after the year"));
    t.month = TRY(in.digits(2, 1, 12, "month"));
    TRY_VOID(in.literal('-', "`-` after the month"));
    t.day = TRY(in.digits(2, 1, 31, "day"));
    // Checked right after the date: 2023-02-29 is out of range, 2024-02-29 is accepted.
    if (t.day > days_in_month(t.year, t.month))
        return fail("the `day` component is out of range");

    if (in.at_end())
        return fail("premature end of input, expected a time of day after the date");
    if (in.peek() != 'T' && in.peek() != 't')
        return fail("expected `T` between the date and the time");
    in.skip();

    t.hour = TRY(in.digits(2, 0, 23, "hour"));
    TRY_VOID(in.literal(':', "`:` after the hour"));
    t.minute = TRY(in.digits(2, 0, 59, "minute"));
    TRY_VOID(in.literal(':', "`:` after the minute"));
    t.second = TRY(in.digits(2, 0, 60, "second"));

    // peek returns '\0' at the end, so a time without a fraction goes on to the offset check.
    if (in.peek() == '.') {
        in.skip();
        int count = 0;
        while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
            // Digits past nanoseconds add nothing that can be kept; they are read and dropped.
            if (count < 9)
                t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(in.peek() - '0');
            ++count;
            in.skip();
        }
        if (count == 0)
            return fail("the `subsecond` component could not be parsed");
        // Scales to nanoseconds: ".5" reads 5 from one digit and is multiplied by 10 eight times,
        // giving 500000000.
        for (int i = count; i < 9; ++i)
            t.nanosecond *= 10;
    }

    if (in.at_end())
        return fail("premature end of input, expected a time zone offset");
    const char sign = in.peek();
    if (sign == 'Z' || sign == 'z') {
        in.skip();
    } else if (sign == '+' || sign == '-') {
        in.skip();
        // Offset hours run 0 to 23 and minutes 0 to 59, and the sign applies to both, so -05:30
        // gives -330.
        const int hours = TRY(in.digits(2, 0, 23, "offset hour"));
        TRY_VOID(in.literal(':', "`:` in the time zone offset"));
        const int minutes = TRY(in.digits(2, 0, 59, "offset minute"));
        t.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    } else {
        return fail("expected a time zone offset (`Z` or `+hh:mm`)");
    }
    if (!in.at_end())
        return fail("unexpected trailing characters after the date-time");
    // Leap seconds are added at the end of a UTC day, so second 60 is judged in UTC: local
    // 05:29:60+05:30 is 23:59:60Z, and local 23:59:60+01:00 is no leap second at all.
    if (t.second == 60) {
        constexpr int minutes_per_day = 24 * 60;
        // Adding the day length before the second modulo keeps negative values in range: 05:29 at
        // +05:30 gives 329 - 330 = -1, which maps to 1439, the last UTC minute.
        const int utc_minute =
            ((t.hour * 60 + t.minute - t.offset_minutes) % minutes_per_day + minutes_per_day) %
            minutes_per_day;
        if (utc_minute != minutes_per_day - 1)
            return fail("the `second` component is out of range");
    }
    return t;
}

}  // namespace platform::updater
