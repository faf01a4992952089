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

// Runs `argv` with pipes for all three streams, writes `input` to its standard input, closes
// it and waits; the program's output is read and dropped so that it can never block on a
// full pipe. `input` is written nowhere else.
Result<ProcessResult> run_with_input(const std::vector<std::string>& argv, std::string_view input);

}  // namespace platform::updater
