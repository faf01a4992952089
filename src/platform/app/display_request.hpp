// Which display GTK is asked to open, worked out before GTK reads the arguments (it removes its
// own options from them), so that a start that cannot open it can say which one it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The value of GTK's own option: "--display NAME" or "--display=NAME" after the program name.
// As GLib's option parser reads them, the last one counts and nothing after "--" is an
// option. An empty value names nothing.
std::optional<std::string> display_argument(const std::vector<std::string>& args);

// The display GTK is asked to open: the `--display` argument, which takes precedence over the
// environment, else $DISPLAY, else $WAYLAND_DISPLAY. None when nothing names one.
std::optional<std::string> requested_display(const std::vector<std::string>& args);

// The reason given when GTK cannot be initialised.
std::string display_failure(const std::optional<std::string>& display);

}  // namespace platform
