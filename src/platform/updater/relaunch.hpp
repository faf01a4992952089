// Starting the installed program again after an update. Any thread; returns at once. The new
// program inherits the standard streams and no other descriptor, and starts with default
// signal dispositions and no signal blocked.
#pragma once

#include <span>
#include <string>

namespace platform::updater {

// Starts `installed_path` with `args` (the original arguments without the program name) as
// a new process in a session of its own, which this process neither waits for nor keeps as
// a child. Failures are ignored: the caller exits either way.
void relaunch(const std::string& installed_path, std::span<const std::string> args);

}  // namespace platform::updater
