// The service origin a build is made for, checked before anything is generated from it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace generator {

struct ServiceUrl {
    // "https://" and the host, with ":port" when one was given; no trailing "/".
    std::string origin;
    // The host alone, in lower case.
    std::string host;
};

// Accepts "https://" followed by a host name, an IPv4 address or a bracketed IPv6 address,
// optionally ":" and a port, optionally one "/": anything else (a path, a query, user
// information, another scheme) would make the grants or the endpoint mean something else.
platform::Result<ServiceUrl> parse_service_url(std::string_view text);

}  // namespace generator
