/*
 * Works out the display to name in a start-up failure. It reads GTK's --display option from the
 * raw arguments, falls back to the environment, and words the failure message.
 */
#include "app/display_request.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<std::string> display_argument(const std::vector<std::string>& args) {
    constexpr std::string_view kOption = "--display";
    std::optional<std::string> found;
    // Starts at 1 to skip the program name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--")
            break;
        if (arg == kOption) {
            // A trailing "--display" with no value ends the scan and keeps any earlier value.
            if (i + 1 == args.size())
                break;
            found = args[++i];
        } else if (arg.starts_with(kOption) && arg[kOption.size()] == '=') {
            found = std::string(arg.substr(kOption.size() + 1));
        }
    }
    // Since the last occurrence wins, "--display=:1 --display=" ends with an empty value and so
    // names nothing.
    if (found && found->empty())
        return std::nullopt;
    return found;
}

std::optional<std::string> requested_display(const std::vector<std::string>& args) {
    if (auto argument = display_argument(args))
        return argument;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::string(value);
    }
    return std::nullopt;
}

std::string display_failure(const std::optional<std::string>& display) {
    if (!display)
        return "no display was set (no --display argument, DISPLAY or WAYLAND_DISPLAY)";
    return "cannot open display: " + *display;
}

}  // namespace platform
