// The icon every web-view window shows: raw pixels that the program carries. Read-only, any
// thread.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Raw pixels, 4 bytes a pixel (red, green, blue, alpha), rows from the top. The bytes are
// static data of the program; the icon only refers to them.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

}  // namespace platform
