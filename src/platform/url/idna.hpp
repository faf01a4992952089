// Domain to ASCII as the URL Standard defines it: UTS 46 processing by ICU, the library the
// web engine itself uses, so that this program and the engine read every host alike.
// Non-transitional, CheckHyphens off, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off,
// VerifyDnsLength off. Any thread may call it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

// `domain` is valid UTF-8; the host parser has already refused U+0000 in it. The result is lower
// case ASCII and never empty.
platform::Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace platform::url
