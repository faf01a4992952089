// ECMAScript regular expressions (the syntax of JavaScript's "v" flag, which URL patterns
// use) checked and rewritten into PCRE2 syntax with the same meaning. Syntax that JavaScript
// rejects is rejected here too, even where PCRE2 would accept it ("(?R)", "\H").
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

// Translates a whole pattern. The result is meant for PCRE2 in UTF mode without UCP, so that
// \d, \w and \b stay ASCII as in JavaScript, and with unset back references matching the
// empty string (PCRE2_MATCH_UNSET_BACKREF), as JavaScript's do. `ignore_case` is the "i"
// flag; the result is then meant for PCRE2_CASELESS, and the escapes that PCRE2 does not
// fold (\p, \P, \w, \W, \b, \B) are written out case-closed, as JavaScript folds them.
platform::Result<std::string> translate_ecma_regex(std::string_view pattern, bool ignore_case);

}  // namespace platform::url
