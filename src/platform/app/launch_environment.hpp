// The launch facts recorded while the application is built and kept for the process's life.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace platform {

struct LaunchEnvironment {
    std::vector<std::string> args;  // as the process got them, the program name first (raw bytes)
    std::optional<std::string> appimage;  // $APPIMAGE when set
    std::optional<std::string> appdir;    // $APPDIR when set
    // The file that an update replaces and a restart starts: $APPIMAGE when set in an
    // AppImage build, else the running executable as it was at start. Fixed here because once
    // an install has replaced the executable, its path reads as that of a deleted file.
    Result<std::string> installed_file;

    static LaunchEnvironment capture(int argc, char** argv);
};

}  // namespace platform
