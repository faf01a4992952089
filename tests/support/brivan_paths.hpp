// Where Brivan keeps its files below a home folder, when XDG_CONFIG_HOME and XDG_DATA_HOME
// are not set (as ProgramRun starts it by default).
#pragma once

#include <filesystem>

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

}  // namespace testsupport
