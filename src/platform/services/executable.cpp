/*
 * Finds the running program's path by resolving /proc/self/exe, and its file name, falling back to
 * a given argv[0].
 */
#include "services/executable.hpp"

#include <system_error>

namespace platform {

Result<std::filesystem::path> running_executable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(error.message());
    return path;
}

std::string running_executable_name(const std::string& fallback_argv0) {
    if (auto path = running_executable())
        return path->filename().string();
    // An empty fallback yields an empty name.
    return std::filesystem::path(fallback_argv0).filename().string();
}

}  // namespace platform
