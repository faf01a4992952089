// Resident memory and processor time of a process and everything it started (for a web view
// program: its web and network processes), read from /proc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;        // the kernel's short command name
    std::size_t rss = 0;     // bytes
    std::size_t pss = 0;     // bytes: shared pages divided among their users
    std::size_t uss = 0;     // bytes: pages no other process maps (private clean and dirty)
    double cpu_seconds = 0;  // user and system time used so far
};

// `root` and its descendants, root first; processes that end while being read are left out.
std::vector<ProcessInfo> process_tree(pid_t root);

// The processes whose parent is `parent`, those that ended and are not yet reaped included.
std::vector<pid_t> children_of(pid_t parent);

// The processor time, user and system, that `pid` has used so far; 0 when it cannot be read.
double cpu_seconds_of(pid_t pid);

struct MemoryTotal {
    std::size_t rss = 0;
    std::size_t pss = 0;
    std::size_t uss = 0;
    std::size_t processes = 0;
    double cpu_seconds = 0;
};
MemoryTotal total_memory(const std::vector<ProcessInfo>& processes);

// The resident memory of `pid` alone now (VmRSS) and at its peak (VmHWM), in bytes; 0 when
// it cannot be read.
std::size_t resident_now(pid_t pid);
std::size_t resident_peak(pid_t pid);
// Starts the peak again from the present resident memory. False when the system refuses.
bool reset_resident_peak(pid_t pid);

}  // namespace testsupport
