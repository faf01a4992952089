// UTF-8 helpers for the parsers, which work on bytes but must read text as code points where
// the standards do. Ill-formed input is first repaired with base/utf8.hpp (NUL kept).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace platform::url {

bool is_ascii(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);

// Reads the code point that starts at `pos` of valid UTF-8 and moves `pos` past it.
char32_t next_code_point(std::string_view text, size_t& pos);
// The number of code points in valid UTF-8.
size_t code_point_count(std::string_view text);

}  // namespace platform::url
