/*
 * Reads per-process figures from Linux /proc: the stat line gives name, parent and processor time,
 * smaps_rollup gives RSS, PSS and USS, and status gives the current and peak resident size.
 * process_tree takes one snapshot of every stat line and walks it breadth first from the root, so
 * parent links all come from one moment while memory is read afterwards, one process at a time.
 * total_memory only adds up the ProcessInfo values it is given.
 */
#include "support/process_memory.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace testsupport {

namespace {

// The few stat fields the rest of the file needs; cpu_seconds is already converted from clock
// ticks.
struct StatLine {
    std::string name;
    pid_t parent = 0;
    double cpu_seconds = 0;
};

// "/proc/<pid>/stat": "<pid> (<name>) <state> <ppid> ...". The name may hold blanks and
// parentheses, so it ends at the last ")".
bool read_stat(pid_t pid, StatLine& stat) {
    // A pid that has ended leaves no file, so getline fails and the function returns false with
    // stat untouched.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const auto open = line.find('(');
    // Example: for "42 (a) b) S 1 ..." find gives the first "(" and rfind the ")" after "b", so
    // the name becomes "a) b".
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    stat.name = line.substr(open + 1, close - open - 1);
    // After the name: state, ppid, then fields 5 to 13, then utime and stime in clock ticks.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    rest >> state >> stat.parent;
    std::string skipped;
    // Nine fields are discarded here, which leaves utime (field 14) and stime (field 15) next.
    for (int field = 5; field <= 13; ++field)
        rest >> skipped;
    unsigned long long user = 0;
    unsigned long long system = 0;
    rest >> user >> system;
    // Example: 250 user ticks plus 50 system ticks at 100 ticks per second give 3.0 seconds.
    stat.cpu_seconds =
        static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    // False when any extraction failed, such as on a line cut short; stat may then hold partial
    // values.
    return static_cast<bool>(rest);
}

// An unreadable file leaves rss, pss and uss as they were, and uss is added to, so info must start
// at zero and be read only once.
void read_rollup(ProcessInfo& info) {
    std::ifstream in("/proc/" + std::to_string(info.pid) + "/smaps_rollup");
    std::string key;
    std::size_t kib = 0;
    std::string unit;
    while (in >> key) {
        // Values come in kB and the unit word is dropped: "Rss: 1200 kB" gives 1228800 bytes.
        if (key == "Rss:" || key == "Pss:") {
            in >> kib >> unit;
            (key == "Rss:" ? info.rss : info.pss) = kib * 1024;
        } else if (key == "Private_Clean:" || key == "Private_Dirty:") {
            in >> kib >> unit;
            info.uss += kib * 1024;
        } else {
            std::string ignored;
            // Skipping the rest of the line keeps another key's value from being read as the next
            // key.
            std::getline(in, ignored);
        }
    }
}

// A "<key>: <n> kB" line of "/proc/<pid>/status", in bytes.
std::size_t status_bytes(pid_t pid, const std::string& wanted) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    // The first word of each line, colon included, is compared; 0 comes back when the file cannot
    // be opened or has no such key.
    while (in >> key) {
        if (key == wanted) {
            std::size_t kib = 0;
            in >> kib;
            return kib * 1024;
        }
        std::string ignored;
        std::getline(in, ignored);
    }
    return 0;
}

// Every process's stat line, by pid.
std::map<pid_t, StatLine> all_stat_lines() {
    std::map<pid_t, StatLine> all;
    std::error_code error;
    // With the error_code overload an unreadable /proc yields an empty map instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are process directories; the empty check also keeps stol from
        // throwing.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        StatLine stat;
        if (read_stat(pid, stat))
            all[pid] = stat;
    }
    return all;
}

}  // namespace

std::size_t resident_now(pid_t pid) {
    return status_bytes(pid, "VmRSS:");
}

std::size_t resident_peak(pid_t pid) {
    // VmHWM is the high-water mark of VmRSS, which reset_resident_peak brings back down.
    return status_bytes(pid, "VmHWM:");
}

bool reset_resident_peak(pid_t pid) {
    // "5" resets the peak resident set size (proc(5), clear_refs).
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    // Flushing makes the write happen now, so a refused write shows in the stream state before it
    // is returned.
    out.flush();
    return static_cast<bool>(out);
}


std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    // Each call takes a fresh snapshot of every process.
    for (const auto& [pid, stat] : all_stat_lines()) {
        if (stat.parent == parent)
            found.push_back(pid);
    }
    return found;
}

double cpu_seconds_of(pid_t pid) {
    StatLine stat;
    return read_stat(pid, stat) ? stat.cpu_seconds : 0;
}

std::vector<ProcessInfo> process_tree(pid_t root) {
    std::map<pid_t, StatLine> all = all_stat_lines();
    std::vector<ProcessInfo> tree;
    if (!all.contains(root))
        return tree;
    std::vector<pid_t> pending = {root};
    while (!pending.empty()) {
        // Taking from the front gives breadth-first order: the root, its children, then their
        // children.
        const pid_t pid = pending.front();
        pending.erase(pending.begin());
        ProcessInfo info;
        info.pid = pid;
        // Every queued pid comes from all, so operator[] never adds an entry here.
        info.name = all[pid].name;
        info.cpu_seconds = all[pid].cpu_seconds;
        // A process that ended after the snapshot still appears, with zero memory.
        read_rollup(info);
        tree.push_back(info);
        for (const auto& [child, stat] : all) {
            if (stat.parent == pid)
                pending.push_back(child);
        }
    }
    return tree;
}

MemoryTotal total_memory(const std::vector<ProcessInfo>& processes) {
    MemoryTotal total;
    for (const auto& process : processes) {
        total.rss += process.rss;
        total.pss += process.pss;
        total.uss += process.uss;
        total.cpu_seconds += process.cpu_seconds;
        ++total.processes;
    }
    return total;
}

}  // namespace testsupport
