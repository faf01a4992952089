// Bytes from the operating system's random source.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.hpp"

namespace platform {

// Fills `out` from getrandom(2), repeating until full and after interruptions; where the
// system lacks or refuses the call, from /dev/urandom once /dev/random has become readable
// (so an early-boot pool is never used before it is seeded).
Result<void> fill_random(std::span<std::uint8_t> out);

}  // namespace platform
