// Z85 text encoding (ZeroMQ RFC 32, standard alphabet).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// Encodes `bytes`, whose length must be a multiple of 4; none otherwise.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace platform
