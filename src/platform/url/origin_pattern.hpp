// The origin patterns of the permission grants: URL patterns whose path, query and fragment
// are open unless the text names them. Any thread may call these.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace platform::url {

// Parses `pattern_text` by the constructor-string rules; then search and hash become "*"
// when the text gives none or an empty one, and pathname becomes "*" when the text gives
// none, an empty one or exactly "/". Components still unset (username, password, port in
// "https://host/*") match anything.
platform::Result<UrlPattern> compile_origin_pattern(std::string_view pattern_text);

// Whether the page URL `url` matches the compiled origin pattern; an error when the pattern
// cannot decide it, which a grant must read as "not granted" and a denial as "denied".
platform::Result<bool> matches_origin_pattern(const UrlPattern& pattern, const Url& url);

}  // namespace platform::url
