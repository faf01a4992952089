// The handler programs of the system opener and how they are started: detached, with the
// target as one argument of its own and never through a shell. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace platform {

struct OpenerCommand {
    std::string program;
    std::vector<std::string> args;
    // Added to (or replacing in) the program's environment.
    std::vector<std::pair<std::string, std::string>> env;

    bool operator==(const OpenerCommand&) const = default;
};

enum class Wsl { absent, present };

// The environment variable that carries the target to the WSL opener script.
inline constexpr const char* kWslTargetVariable = "OPENER_TARGET";

// Under WSL when the kernel's release names Microsoft or the distribution's variable is set.
Wsl detect_wsl();

// The programs to try, in order. A target beginning with "-" goes as "./" and the target, so
// that no handler reads it as an option. `wslenv` is the current WSLENV, when set.
std::vector<OpenerCommand> opener_commands(std::string_view target, Wsl wsl,
                                           std::optional<std::string> wslenv);

// Starts the program in a session of its own with its standard streams on /dev/null, as a
// grandchild that is no child of ours. An error when it cannot be started.
Result<void> spawn_detached(const OpenerCommand& command);

// Tries each program in turn; the error of the last attempt when none starts.
Result<void> open_with_first(const std::vector<OpenerCommand>& commands);

}  // namespace platform
