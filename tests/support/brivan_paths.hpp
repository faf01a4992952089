// Where Brivan keeps its files below a home folder, when XDG_CONFIG_HOME and XDG_DATA_HOME
// are not set (as ProgramRun starts it by default).
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace testsupport {

inline constexpr const char* kAppIdentifier = "com.quorlaneworks.brivan.desktop";

inline std::filesystem::path app_config_dir(const std::filesystem::path& home) {
    return home / ".config" / kAppIdentifier;
}
inline std::filesystem::path login_marker(const std::filesystem::path& home) {
    return app_config_dir(home) / "login-item-set";
}
inline std::filesystem::path window_state_file(const std::filesystem::path& home) {
    return app_config_dir(home) / ".window-state.json";
}
// The login entry follows neither XDG_CONFIG_HOME nor anything else: always below the home.
inline std::filesystem::path autostart_entry(const std::filesystem::path& home) {
    return home / ".config" / "autostart" / "Brivan.desktop";
}
inline std::filesystem::path web_data_dir(const std::filesystem::path& home) {
    return home / ".local" / "share" / kAppIdentifier;
}

// The tray icon's folders in `place` (the runtime folder, say): named after the package.
inline std::vector<std::filesystem::path> tray_icon_folders_in(const std::filesystem::path& place) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(place, error)) {
        if (entry.path().filename().string().starts_with("brivan-desktop-tray-"))
            found.push_back(entry.path());
    }
    return found;
}

}  // namespace testsupport
