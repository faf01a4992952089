// Window events as the framework delivers them to window-event listeners and services.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct WindowEvent {
    enum class Kind { close_requested, moved, resized, focused, unfocused, destroyed };
    Kind kind;
    PhysicalPosition position;  // moved: the new outer position
    PhysicalSize size;          // resized: the new inner size
    // close_requested: call to keep the window open.
    std::function<void()> prevent_close;
};

}  // namespace platform
