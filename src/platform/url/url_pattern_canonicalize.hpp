// The canonicalization of URL Pattern components: each fixed text of a pattern, and each
// component of a dictionary input, is read the way the URL parser would read it in a URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

platform::Result<std::string> canonicalize_protocol(std::string_view value);
platform::Result<std::string> canonicalize_username(std::string_view value);
platform::Result<std::string> canonicalize_password(std::string_view value);
platform::Result<std::string> canonicalize_hostname(std::string_view value);
platform::Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
platform::Result<std::string> canonicalize_port(std::string_view value,
                                                std::optional<std::string_view> protocol = {});
platform::Result<std::string> canonicalize_pathname(std::string_view value);
platform::Result<std::string> canonicalize_opaque_pathname(std::string_view value);
platform::Result<std::string> canonicalize_search(std::string_view value);
platform::Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace platform::url
