// The constructor-string parser of the URL Pattern Standard: "https://*.example.com/:id"
// split into the dictionary form, component by component.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "url/url_pattern.hpp"

namespace platform::url {

struct ConstructorStringResult {
    UrlPatternInit init;
    // The text named a host but no port, and the parser set the port to "" (the default
    // port only) on its own.
    bool port_implied = false;
};

platform::Result<ConstructorStringResult> parse_constructor_string(std::string_view input);

}  // namespace platform::url
