// The percent-encode sets of the URL Standard, and percent-encoding and -decoding of UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform::url {

enum class EncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

// Whether the byte is encoded in the set. Every byte of a non-ASCII code point is.
bool in_encode_set(unsigned char byte, EncodeSet set);
// Appends `text` (UTF-8) with each byte of the set written as "%XX" in upper-case hex.
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);
// Turns each "%XX" with two hex digits into its byte and leaves every other byte as it is.
std::string percent_decode(std::string_view text);

}  // namespace platform::url
