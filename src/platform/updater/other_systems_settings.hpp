// The updater section's installer options of another operating system: read and checked, so
// that a broken configuration is refused as it would be elsewhere, and never used on Linux.
// Only the settings reader and its tests see them. Any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace platform::updater {

enum class WindowsInstallMode { basic_ui, quiet, passive };

struct WindowsUpdaterSettings {
    WindowsInstallMode install_mode = WindowsInstallMode::passive;
    std::vector<std::string> installer_args;
};

// Reads the value of the section's "windows" member.
Result<WindowsUpdaterSettings> read_windows_updater_settings(const nlohmann::ordered_json& value);

}  // namespace platform::updater
