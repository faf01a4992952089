// The tokenizer of the URL Pattern Standard. Positions are byte offsets into the UTF-8 input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::url {

enum class TokenType {
    open,            // "{"
    close,           // "}"
    regexp,          // "(...)"
    name,            // ":name"
    character,       // any other code point
    escaped_char,    // "\" and a code point
    other_modifier,  // "?" or "+"
    asterisk,        // "*"
    end,
    invalid_char,  // only under the lenient policy
};

struct Token {
    TokenType type;
    size_t index;  // where the token starts in the input
    std::string value;
};

// Strict refuses malformed input; lenient turns it into invalid_char tokens, which the
// constructor-string parser reads as plain text.
enum class TokenizePolicy { strict, lenient };

platform::Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// Whether the code point may stand in a group name: ID_Start, "$" or "_" first; ID_Continue,
// "$", ZWNJ or ZWJ after that.
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace platform::url
