#include "updater/fetch_helper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

extern char** environ;

namespace platform::updater {
namespace {

constexpr const char* kHelperName = "brivan-fetch";
// In the child: the helper's file, as the path it is executed by.
constexpr int kHelperFileInChild = 3;
// Descriptors this program keeps for the child are moved at least this high, above the
// child's own numbers (0, 1 and kHelperFileInChild), so that no move in the child
// overwrites another that it still needs.
constexpr int kAboveChildNumbers = 10;

std::mutex g_helper_mutex;
int g_helper_fd = -1;  // under g_helper_mutex; once set, kept for the process's life

std::string errno_text(int error) {
    return std::strerror(error);
}

// The places looked in, in order.
std::vector<std::filesystem::path> helper_places(const std::vector<std::filesystem::path>& also) {
    std::vector<std::filesystem::path> places;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto folder = executable.parent_path();
        places = {folder / kHelperName,
                  (folder / BRIVAN_FETCH_HELPER_FROM_BINDIR).lexically_normal()};
    }
    places.insert(places.end(), also.begin(), also.end());
    return places;
}

Result<int> open_helper_file(const std::vector<std::filesystem::path>& also) {
    const auto places = helper_places(also);
    if (places.empty())
        return fail("the HTTP helper cannot be looked for: the running program's file is unknown");
    std::string looked;
    for (const auto& place : places) {
        const int fd = open(place.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) {
            looked += (looked.empty() ? "" : " or ") + place.string();
            continue;
        }
        struct stat status {};
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kAboveChildNumbers);
        const int saved = errno;
        const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        close(fd);
        if (moved < 0)
            return fail("the HTTP helper " + place.string() +
                        " cannot be opened: " + errno_text(saved));
        if (!regular) {
            close(moved);
            return fail("the HTTP helper " + place.string() + " is not a file");
        }
        return moved;
    }
    return fail("the HTTP helper " + std::string(kHelperName) + " is missing: it is not at " +
                looked);
}

Result<int> helper_descriptor(const std::vector<std::filesystem::path>& also = {}) {
    std::lock_guard lock(g_helper_mutex);
    if (g_helper_fd < 0)
        g_helper_fd = TRY(open_helper_file(also));
    return g_helper_fd;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

void close_quietly(int fd) {
    if (fd >= 0)
        close(fd);
}

}  // namespace

Result<void> open_fetch_helper(const std::vector<std::filesystem::path>& also) {
    TRY(helper_descriptor(also));
    return {};
}

FetchHelperRun::~FetchHelperRun() {
    if (m_pid > 0)
        (void)end();
    close_quietly(m_socket);
}

FetchHelperRun::FetchHelperRun(FetchHelperRun&& other) noexcept
    : m_pid(other.m_pid), m_socket(other.m_socket) {
    other.m_pid = -1;
    other.m_socket = -1;
}

std::string FetchHelperRun::end() {
    if (m_pid <= 0)
        return "already ended";
    // A process that has ended stays until it is reaped, so the pid cannot name another.
    kill(m_pid, SIGKILL);
    int status = 0;
    pid_t reaped = -1;
    do
        reaped = waitpid(m_pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
    m_pid = -1;
    if (reaped < 0)
        return "not reaped: " + errno_text(errno);
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

Result<FetchHelperRun> start_fetch_helper() {
    const int helper = TRY(helper_descriptor());
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail("could not start the HTTP helper: " + errno_text(errno));
    const int child_end = fcntl(pair[1], F_DUPFD_CLOEXEC, kAboveChildNumbers);
    const int saved = errno;
    close(pair[1]);
    if (child_end < 0) {
        close(pair[0]);
        return fail("could not start the HTTP helper: " + errno_text(saved));
    }

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.actions, child_end, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, child_end, 1);
    posix_spawn_file_actions_adddup2(&actions.actions, helper, kHelperFileInChild);
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, kHelperFileInChild + 1);
    // The helper gets SIGPIPE's default, whatever this program does with it, so that it ends
    // at its first write once the program has gone; and no signal blocked by this thread.
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string path = "/proc/self/fd/" + std::to_string(kHelperFileInChild);
    std::string name = kHelperName;
    std::string parent_flag = "--parent";
    // The helper checks it against its parent: one started by hand, or after this process
    // has gone, ends at once.
    std::string parent_value = std::to_string(getpid());
    char* argv[] = {name.data(), parent_flag.data(), parent_value.data(), nullptr};
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, path.c_str(), &actions.actions, &attributes.attributes, argv, environ);
    close(child_end);
    if (error != 0) {
        close(pair[0]);
        return fail("could not start the HTTP helper: " + errno_text(error));
    }
    return FetchHelperRun(pid, pair[0]);
}

}  // namespace platform::updater
