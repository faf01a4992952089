// RFC 3339 date-times ("2024-05-01T12:30:00Z", "2024-05-01T12:30:00.5+02:00"). Any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace platform::updater {

struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;  // 60 for a leap second
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;  // east of UTC; "Z" and "-00:00" are 0

    bool operator==(const DateTime&) const = default;
};

// The whole text must be one date-time of RFC 3339 section 5.6: full-date, "T" (or "t"),
// full-time with a time offset ("Z", "z" or ±hh:mm). A date alone is refused.
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace platform::updater
