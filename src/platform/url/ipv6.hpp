// IPv6 hosts (the text between "[" and "]") as the URL Standard parses and writes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

using Ipv6Address = std::array<uint16_t, 8>;

platform::Result<Ipv6Address> parse_ipv6(std::string_view text);
// The shortest form: lower-case hex, the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace platform::url
