// Looks at the program's windows from outside, through the X server (the Xvfb of the test
// run). Xlib's own header stays out of here: its macros (None, Bool, Status) clash with
// ordinary C++ names. One X11Windows belongs to one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

struct _XDisplay;

namespace testsupport {

using XWindowId = unsigned long;

struct WindowGeometry {
    int x = 0;  // of the window's inside, relative to the root window
    int y = 0;
    unsigned width = 0;  // inner size, physical pixels
    unsigned height = 0;
};

class X11Windows {
public:
    // Connects to `display` (":1" and so on), or to $DISPLAY when none is given.
    static platform::Result<std::unique_ptr<X11Windows>> open(
        const std::optional<std::string>& display = std::nullopt);
    ~X11Windows();

    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // Client windows (at any depth below the root, so a window manager's frames do not hide
    // them) titled exactly `title`, and owned by `pid` (_NET_WM_PID) when one is given.
    std::vector<XWindowId> find(const std::string& title, std::optional<pid_t> pid = std::nullopt);
    // The first such window, waiting up to `timeout` for it to exist.
    std::optional<XWindowId> wait_for(const std::string& title, std::optional<pid_t> pid,
                                      std::chrono::milliseconds timeout);

    // Viewable: mapped, and every ancestor mapped too.
    bool is_mapped(XWindowId window);
    bool wait_mapped(XWindowId window, std::chrono::milliseconds timeout);
    bool wait_unmapped(XWindowId window, std::chrono::milliseconds timeout);
    // False also for a window that no longer exists.
    bool exists(XWindowId window);

    std::optional<WindowGeometry> geometry(XWindowId window);
    // The X input focus is on the window or inside it.
    // What a window manager sends when the user clicks the close button: a WM_DELETE_WINDOW
    // message. The program decides what happens next.
    bool request_close(XWindowId window);
    bool has_input_focus(XWindowId window);
    bool wait_focused(XWindowId window, std::chrono::milliseconds timeout);
    // The atom names of _NET_WM_STATE, e.g. "_NET_WM_STATE_MAXIMIZED_VERT". A window manager
    // maintains them; without one they hold what the program asked for before mapping.
    std::vector<std::string> net_wm_state(XWindowId window);
    std::string title(XWindowId window);
    // The class part of WM_CLASS, by which a desktop matches a window to its launcher entry.
    std::string window_class(XWindowId window);
    std::optional<pid_t> owner_pid(XWindowId window);
    // Whether a window manager that follows the EWMH runs (it sets _NET_SUPPORTING_WM_CHECK).
    bool window_manager_running();

private:
    explicit X11Windows(_XDisplay* display) : m_display(display) {}

    _XDisplay* m_display;
};

}  // namespace testsupport
