// The stand-in for an installed program (launch_recorder) and what it recorded of its start:
// tests install or relaunch it and read whether it came back, how, and with which open
// descriptors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The recorder program. It writes its record to the file named by the environment variable
// kLaunchRecordVariable and exits 0.
std::filesystem::path launch_recorder_program();
inline constexpr const char* kLaunchRecordVariable = "LAUNCH_RECORD";

struct LaunchRecord {
    std::string exe;                // the path it ran from
    std::vector<std::string> args;  // after the program name
    std::vector<int> descriptors;   // open when it started, in ascending order
    std::string ignored_signals;    // the kernel's mask of ignored signals, in hexadecimal
    std::string blocked_signals;    // the mask of blocked signals
};

// The record at `path`, once it is complete; none while it is not there.
std::optional<LaunchRecord> read_launch_record(const std::filesystem::path& path);

}  // namespace testsupport
