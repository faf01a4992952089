// IPv4 hosts as the URL Standard reads them, with the decimal, octal and hexadecimal number
// forms and fewer than four parts ("0x7f.1" is 127.0.0.1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

// Whether the host must be read as IPv4: its last part (ignoring one trailing dot) is a
// number, so that no domain can be spelt like an address.
bool ends_in_a_number(std::string_view ascii_host);
platform::Result<uint32_t> parse_ipv4(std::string_view ascii_host);
std::string serialize_ipv4(uint32_t address);

}  // namespace platform::url
