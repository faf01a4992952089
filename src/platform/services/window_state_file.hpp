// The window-state file: a JSON object mapping each window label to the geometry saved for
// it, written pretty-printed with a two-space indent and no final line feed. Pure apart from
// load and save, which touch only the given path. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::services {

// Which window properties the memory records and restores.
enum class StateFlag : std::uint32_t {
    size = 0x1,
    position = 0x2,
    maximized = 0x4,
    visible = 0x8,
    decorations = 0x10,
    fullscreen = 0x20,
};

struct StateFlags {
    std::uint32_t bits = 0;
    constexpr bool contains(StateFlag flag) const {
        return (bits & static_cast<std::uint32_t>(flag)) != 0;
    }
};

// Size, position, maximized, decorations and full screen; never visibility.
inline constexpr StateFlags WINDOW_STATE_FLAGS{0x37};

inline constexpr const char* kWindowStateFileName = ".window-state.json";

// Physical pixels. The keys are written in the order of the members.
struct SavedWindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const SavedWindowState&) const = default;
};

using WindowStateMap = std::map<std::string, SavedWindowState>;

// None when the text is not a JSON object of complete records with values in range.
std::optional<WindowStateMap> parse_window_state(std::string_view text);
std::string serialize_window_state(const WindowStateMap& states);

// The file in the application configuration folder (configuration base + identifier); none
// without a home folder.
std::optional<std::filesystem::path> window_state_path(std::string_view identifier,
                                                       std::string_view file_name);

// The largest window-state file read; the program writes a few hundred bytes per window.
inline constexpr std::size_t kMaxWindowStateFileSize = 1024 * 1024;

// A missing, unreadable or malformed file gives an empty map, and so does anything but a
// regular file of at most kMaxWindowStateFileSize bytes: a bad file must never stop the
// program or lose the user's window.
WindowStateMap load_window_state(const std::filesystem::path& path);

// Creates the folder with its missing parents and replaces the file in one step.
Result<void> save_window_state(const std::filesystem::path& path, const WindowStateMap& states);

}  // namespace platform::services
