// The launch facts recorded while the application is built and kept for the process's life.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct LaunchEnvironment {
    std::vector<std::string> args;  // as the process got them, the program name first (raw bytes)
    std::optional<std::string> appimage;  // $APPIMAGE when set
    std::optional<std::string> appdir;    // $APPDIR when set

    static LaunchEnvironment capture(int argc, char** argv);
};

}  // namespace platform
