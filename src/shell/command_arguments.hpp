// Reading a page command's arguments from its JSON body, with the texts the page is shown
// when an argument cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bridge/invocation.hpp"

namespace shell {

enum class Presence { required, optional };

// A text argument. Optional: absent or null gives none.
platform::Result<std::optional<std::string>> read_string(const platform::bridge::CallBody& body,
                                                         std::string_view command,
                                                         std::string_view key, Presence presence);

// An unsigned 32-bit integer written without fraction or exponent.
platform::Result<std::optional<std::uint32_t>> read_u32(const platform::bridge::CallBody& body,
                                                        std::string_view command,
                                                        std::string_view key, Presence presence);

// Appends to `destination` at most `limit` Unicode scalar values from the start of `source`
// (valid UTF-8), whole and in order.
void truncate_chars(std::string& destination, std::string_view source, std::size_t limit);

}  // namespace shell
