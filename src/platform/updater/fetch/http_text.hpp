// The texts of HTTP that both sides of a request read the same way: the program and its
// HTTP helper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::updater {

// A 2xx status: the only answers whose body the service reads.
inline bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// The standard phrase of `status`; empty when it has none.
const char* reason_phrase(long status);

// "404 Not Found"; the bare number when the status has no standard phrase.
std::string status_with_reason(long status);

// Content-Length as the service reads it: decimal digits with an optional leading "+".
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace platform::updater
