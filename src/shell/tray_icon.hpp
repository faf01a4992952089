// The tray image compiled into the program: PNG, 64 x 64, 8-bit RGBA.
#pragma once

#include <cstdint>
#include <span>

extern "C" const std::uint8_t brivan_tray_icon_png[];
extern "C" const std::uint64_t brivan_tray_icon_png_size;

namespace shell {

inline std::span<const std::uint8_t> tray_icon_png() {
    return {brivan_tray_icon_png, static_cast<std::size_t>(brivan_tray_icon_png_size)};
}

}  // namespace shell
