// Runs a command line to its end and keeps what it printed: the packaging tests call the
// real tools (cmake, dpkg-deb, desktop-file-validate, readelf) as a packager would.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace packagingtest {

struct CommandResult {
    int exit_code = -1;  // -1 when the command could not start or ended by a signal
    std::string output;  // standard output
    std::string errors;  // standard error, or why the command could not start

    bool ok() const { return exit_code == 0; }
    std::string describe() const;
};

// `env`: variables set for the command on top of the test's environment.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace packagingtest
