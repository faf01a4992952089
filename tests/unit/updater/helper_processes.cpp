/*
 * Checks what a request may leave in this process: children through the process-memory support,
 * children left to reap through waitpid, and Unix-domain sockets by probing each entry of
 * /proc/self/fd.
 */
#include "helper_processes.hpp"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/process_memory.hpp"

namespace updater_test {

std::vector<pid_t> children() {
    return testsupport::children_of(getpid());
}

bool has_children() {
    // waitpid(-1, ..., WNOHANG) reaps one ended child if any; only ECHILD means there is none at
    // all.
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    return !(pid < 0 && errno == ECHILD);
}

std::set<int> unix_sockets() {
    std::set<int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        socklen_t length = sizeof domain;
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX)
            found.insert(fd);
    }
    return found;
}

}  // namespace updater_test
