// Domain to ASCII: UTS 46 processing as the URL Standard asks for it (non-transitional,
// CheckHyphens off, CheckBidi and CheckJoiners on, no DNS length limits).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

// `domain` is valid UTF-8. The result is lower case ASCII.
platform::Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace platform::url
