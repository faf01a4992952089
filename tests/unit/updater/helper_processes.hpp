// What a request through the HTTP helper may leave behind in the test's process: children
// (running or not yet reaped) and descriptors of the helper's socket.
#pragma once

#include <sys/types.h>

#include <set>
#include <vector>

namespace updater_test {

// The processes whose parent is this one, zombies included.
std::vector<pid_t> children();

// Whether this process has any child left to reap or still running.
bool has_children();

// This process's open descriptors that are Unix-domain sockets.
std::set<int> unix_sockets();

}  // namespace updater_test
