// "Process a URLPatternInit": fills a dictionary from its base URL and canonicalizes it,
// either as a pattern (text kept, only escaped) or as a URL to test.
#pragma once

#include "base/error.hpp"
#include "url/url_pattern.hpp"

namespace platform::url {

enum class InitType { pattern, url };

// `defaults` gives the starting value of each component (unset ones stay unset).
platform::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                              const UrlPatternInit& defaults);

}  // namespace platform::url
