// The RFC 3339 reader on any text: every outcome is a value, and a date-time it accepts has
// each field in its range.
#include "updater/rfc3339.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::updater::parse_rfc3339(fuzz::text_of(data, size));
    if (!parsed)
        return 0;
    fuzz::require(parsed->month >= 1 && parsed->month <= 12, "month in range");
    fuzz::require(parsed->day >= 1 && parsed->day <= 31, "day in range");
    fuzz::require(parsed->hour >= 0 && parsed->hour <= 23, "hour in range");
    fuzz::require(parsed->minute >= 0 && parsed->minute <= 59, "minute in range");
    fuzz::require(parsed->second >= 0 && parsed->second <= 60, "second in range");
    fuzz::require(parsed->nanosecond < 1000000000, "fraction below one second");
    fuzz::require(parsed->offset_minutes > -24 * 60 && parsed->offset_minutes < 24 * 60,
                  "offset below a day");
    return 0;
}
