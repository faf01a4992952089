// The host parser of the URL Standard: IPv6 in brackets, opaque hosts of non-special URLs,
// and domains (mapped to ASCII, then read as IPv4 when they end in a number).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

enum class HostKind { special, opaque };

// `input` is the host text as it stands in the URL (UTF-8, percent escapes not yet decoded).
// The result is the serialized host.
platform::Result<std::string> parse_host(std::string_view input, HostKind kind);

}  // namespace platform::url
