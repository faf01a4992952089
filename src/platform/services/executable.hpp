// Where the running program lives. Any thread.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace platform {

// The path of the running executable, with links resolved; the operating system's error
// when it cannot be read.
Result<std::filesystem::path> running_executable();

// The running executable's file name, e.g. "brivan-desktop"; `fallback_argv0`'s last
// component when the executable cannot be found.
std::string running_executable_name(const std::string& fallback_argv0 = {});

}  // namespace platform
