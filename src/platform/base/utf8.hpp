// The one repair of text that should be UTF-8 and may not be: every caller that must hand on
// text (a URL, a page's string, a bus argument, a file name) reads bytes the same way.
// Pure; any thread.
//
// The rule: each maximal subpart of an ill-formed sequence becomes one U+FFFD, as the WHATWG
// decoder and Unicode's recommended practice do. Truncated sequences, overlong forms,
// surrogates (ED A0..BF) and values past U+10FFFF are ill-formed. JSON text written with
// nlohmann's error_handler_t::replace follows the same rule (the tests hold both to one
// table), and keeps NUL as "\u0000".
#pragma once

#include <string>
#include <string_view>

namespace platform {

// What becomes of a NUL byte, which is well-formed UTF-8 but which not every peer takes.
enum class NulByte {
    // Kept as U+0000: text for the web (URLs, page strings), where NUL is a character.
    kept,
    // Replaced by U+FFFD: text for D-Bus, whose strings cannot hold NUL (the bus would refuse
    // the message, and a C string would end there).
    replaced,
};

// Whether the bytes are well-formed UTF-8 (NUL included).
bool is_valid_utf8(std::string_view bytes);

// The bytes read as UTF-8 under the rule above, NUL as `nul` says.
std::string repair_utf8(std::string_view bytes, NulByte nul);

}  // namespace platform
