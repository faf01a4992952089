// Small text rules of the bridge's wire forms: header values, numbers, media types, the
// command path, and values written into page scripts. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "bridge/invocation.hpp"

namespace platform::bridge {

// Whether two header names are the same, compared without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

// The first header of this name, compared without regard to ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Visible ASCII, spaces and tabs only: what a header value must be to be read as text.
bool is_header_text(std::string_view value);

// An unsigned 32-bit decimal: digits only, one leading "+" allowed, at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);
// The same rule for an unsigned 64-bit number.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

// The lower-case "type/subtype" of a media type such as "application/json; charset=utf-8";
// none when the text is no media type.
std::optional<std::string> media_type_essence(std::string_view value);

// Percent-decodes `text` (a "%" not followed by two hex digits stays as it is), then reads
// the bytes as UTF-8 with U+FFFD for every sequence that is not.
std::string percent_decode_utf8(std::string_view text);

// `bytes` read as UTF-8 by the one repair of base/utf8.hpp: each ill-formed sequence
// (maximal subpart) becomes U+FFFD, and NUL is kept, since a page's string may hold it.
inline std::string utf8_lossy(std::string_view bytes) {
    return repair_utf8(bytes, NulByte::kept);
}

// A script expression that yields the value of `json_text`: JSON.parse('…') with every
// backslash and single quote escaped, so that the value arrives exactly as written whatever
// its members are called.
std::string script_json_value(std::string_view json_text);

// The bytes as a JSON array of numbers, "[1,2,3]".
std::string byte_array_text(const Bytes& bytes);

}  // namespace platform::bridge
