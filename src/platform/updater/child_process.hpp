// Starting the system programs that an installation needs, from argument vectors (never a
// shell), found on PATH as it is when called. Blocks the calling thread until the program
// ends. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::updater {

struct ProcessResult {
    // True only for a normal exit with status 0.
    bool succeeded = false;
    std::string standard_output;  // collected by run_collecting_output only
};

// Runs `argv` with this process's standard streams and waits. Fails when it cannot start.
Result<ProcessResult> run_and_wait(const std::vector<std::string>& argv);

// Runs `argv` with standard input from /dev/null and its standard output collected; its
// standard error is read and dropped.
Result<ProcessResult> run_collecting_output(const std::vector<std::string>& argv);

// Runs `argv` with standard input from /dev/null and `environment` ("NAME=value" each) added
// to its environment; its output is read and dropped so that it can never block on a full
// pipe. While it runs, the first reader that opens the FIFO at `secret_pipe` receives
// `secret`, and any later reader an immediate end of input. The program's own input never
// carries the secret, so nothing that it starts can inherit it.
Result<ProcessResult> run_serving_secret(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment,
                                         const std::string& secret_pipe, std::string_view secret);

}  // namespace platform::updater
