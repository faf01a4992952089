/*
 * Resolves the home folder and the XDG base folders. Each base folder comes from its environment
 * variable when that holds an absolute path, and otherwise from the home folder plus a fixed
 * relative path. The home folder is $HOME when set and non-empty, else the user's passwd entry.
 */
#include "base/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value is ignored, so XDG_CACHE_HOME=cache falls back to $HOME/.cache.
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> under_home(const char* env_name, const char* relative) {
    if (auto dir = absolute_env(env_name))
        return dir;
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    return *home / relative;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it sets no limit; a fixed size is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> config_base_dir() {
    return under_home("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> data_base_dir() {
    return under_home("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cache_base_dir() {
    return under_home("XDG_CACHE_HOME", ".cache");
}

}  // namespace platform
