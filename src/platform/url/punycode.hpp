// Punycode (RFC 3492) encoding of one label, for labels that are put together here rather
// than by libidn2.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// `label` is valid UTF-8; the result is the Punycode text without the "xn--" prefix, or
// nullopt on arithmetic overflow (labels of absurd length).
std::optional<std::string> punycode_encode(std::string_view label);

}  // namespace platform::url
