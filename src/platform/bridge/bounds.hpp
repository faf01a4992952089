// The bounds on what a page may send the bridge. No granted command comes near them; they
// keep a page from holding the main thread or the program's memory with one call.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_nesting.hpp"
#include "bridge/invocation.hpp"
#include "bridge/names.hpp"

namespace platform::bridge {

// The largest request body on the private scheme, and the largest fallback message text.
inline constexpr std::size_t kMaxRequestBytes = names::max_message_bytes;
// The deepest nesting of arrays and objects in a JSON body or fallback message: the bound on
// all JSON from outside the program.
inline constexpr std::size_t kMaxJsonDepth = kMaxJsonNesting;

// The refusal texts of the two bounds.
std::string too_large_text();
std::string too_deep_text();

// Whether no array or object in the JSON text lies deeper than `max_depth` (the platform's
// one-pass nesting check, without its offset).
bool json_nesting_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses JSON text of at most kMaxRequestBytes and nesting of at most kMaxJsonDepth; the
// error is the bound's text or the JSON reader's.
Result<Json> parse_bounded_json(std::string_view text);

}  // namespace platform::bridge
