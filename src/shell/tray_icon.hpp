// The tray image compiled into the program: PNG, 64 x 64, 8-bit RGBA.
#pragma once

#include <cstdint>
#include <span>

namespace shell::embedded {
// icons/tray.png as it is, compiled in by cmake/BrivanEmbed.cmake.
extern const std::span<const std::uint8_t> tray_icon_png;
}  // namespace shell::embedded

namespace shell {

inline std::span<const std::uint8_t> tray_icon_png() {
    return embedded::tray_icon_png;
}

}  // namespace shell
