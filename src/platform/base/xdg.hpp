// The user's folders, by the XDG base-directory rules. Read from the environment at call time.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// $HOME when set and not empty, else the home folder of the user's password-database entry.
std::optional<std::filesystem::path> home_dir();

// $XDG_CONFIG_HOME when absolute, else the home folder joined with ".config".
std::optional<std::filesystem::path> config_base_dir();

// $XDG_DATA_HOME when absolute, else the home folder joined with ".local/share".
std::optional<std::filesystem::path> data_base_dir();

// $XDG_CACHE_HOME when absolute, else the home folder joined with ".cache".
std::optional<std::filesystem::path> cache_base_dir();

}  // namespace platform
