// The user's folders, by the XDG base-directory rules. Read from the environment at call time.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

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

namespace platform {

// The user's Downloads folder from the desktop's user-directories file (user-dirs.dirs in the
// configuration base folder), read anew on every call; none when no usable line names one.
std::optional<std::filesystem::path> download_dir();

// The same rule over the file's text, with `home` for "$HOME/".
std::optional<std::filesystem::path> download_dir_from(std::string_view user_dirs_text,
                                                       const std::filesystem::path& home);

}  // namespace platform
