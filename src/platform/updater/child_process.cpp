/*
 * Starts programs with posix_spawnp from argument vectors and waits for them in three ways:
 * sharing this process's streams, collecting standard output, or serving a secret through a FIFO.
 * spawn turns a Redirects into file actions, closes every descriptor from 3 up and resets the
 * child's signal state. wait_for reaps the child. Each public function closes its own pipe write
 * ends right after spawning and only waits once both read ends have reached end of input.
 */
#include "updater/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace platform::updater {
namespace {

// Uses the system's message for an errno value, such as EPIPE or the code that posix_spawnp
// returns.
Error os_error(int code) {
    return Error(std::generic_category().message(code));
}

// Owns one descriptor, with -1 meaning none; it is closed on destruction or reset. Declaring the
// move operations removes copying, so each descriptor is closed once; release hands it over
// unclosed.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Index 0 is the read end and 1 the write end. Both are close-on-exec, so only the copies that
// dup2 places on 0 to 2 reach the child, because dup2 clears the flag on its copy.
Result<std::array<Fd, 2>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(os_error(errno));
    return std::array<Fd, 2>{Fd(fds[0]), Fd(fds[1])};
}

struct Redirects {
    int in = -1;  // -1: inherit; otherwise dup'ed to fd 0
    int out = -1;
    int err = -1;
    bool in_from_null = false;
    // Borrowed: the vector must outlive spawn, because environment_with points into its strings.
    const std::vector<std::string>* environment = nullptr;  // added to this process's
};

// This process's environment with `added` in place of any variables of the same names.
std::vector<char*> environment_with(const std::vector<std::string>& added) {
    // The result points into environ and into `added`, so it is valid only while both stay
    // unchanged. Names are matched with their '=': "LANG=C" drops "LANG=en" but keeps
    // "LANGUAGE=x". An entry with no '=' gives npos + 1 = 0, an empty name, which drops every
    // inherited variable.
    std::vector<char*> out;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view existing(*entry);
        bool replaced = false;
        for (const auto& a : added) {
            const auto name = a.substr(0, a.find('=') + 1);
            replaced = replaced || existing.starts_with(name);
        }
        if (!replaced)
            out.push_back(*entry);
    }
    for (const auto& a : added)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// File actions run in order, so with in_from_null and `in` both set, `in`'s dup2 replaces the
// /dev/null input.
Result<pid_t> spawn(const std::vector<std::string>& argv, const Redirects& r) {
    if (argv.empty())
        return fail("no program given");
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (r.in_from_null)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (r.in >= 0)
        posix_spawn_file_actions_adddup2(&actions, r.in, 0);
    if (r.out >= 0)
        posix_spawn_file_actions_adddup2(&actions, r.out, 1);
    if (r.err >= 0)
        posix_spawn_file_actions_adddup2(&actions, r.err, 2);
    // The installer gets the three standard streams and nothing else: descriptors that
    // libraries opened without close-on-exec must not reach a program run as root.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The child starts with default signal handling whatever this process changed.
    posix_spawnattr_t attr;
    // SIGPIPE is named explicitly because an ignored signal stays ignored across exec. The empty
    // mask keeps the child from inheriting a mask that was blocked here.
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> environment;
    if (r.environment)
        environment = environment_with(*r.environment);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself rather than setting errno.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(),
                                  r.environment ? environment.data() : environ);
    // Destroyed on both paths, before the result is looked at.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return std::unexpected(os_error(rc));
    return pid;
}

// Retries on EINTR. A child killed by a signal gives false, not an error.
Result<bool> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(os_error(errno));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the given pipes to their end; the first one's bytes go to `kept` when it is set.
void drain(int first, int second, std::string* kept) {
    // poll waits without a timeout. A pipe is dropped at end of input or on a read error. A poll
    // failure other than EINTR returns at once, leaving both pipes unread.
    std::array<pollfd, 2> fds{{{first, POLLIN, 0}, {second, POLLIN, 0}}};
    int open = 2;
    char buffer[4096];
    // Room up front, so that a password read here is not left behind in freed buffers.
    if (kept)
        kept->reserve(sizeof buffer);
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            // Bytes from the second pipe are read only so the child never blocks on a full pipe.
            if (i == 0 && kept)
                kept->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

// Writes all of `data`; a reader that has gone away is an error, not a SIGPIPE.
Result<void> write_all(int fd, std::string_view data) {
    // SIGPIPE is blocked for this thread only, so a closed reader gives EPIPE instead of the
    // default action ending the process. Short writes go on from where they stopped.
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    int error = 0;
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (error == EPIPE) {
        // Take the signal this thread raised, unless one was pending before.
        sigset_t pending;
        sigpending(&pending);
        // sigtimedwait with a zero timeout takes one pending SIGPIPE without waiting, so it is not
        // delivered once the old mask is restored.
        if (sigismember(&pending, SIGPIPE) && !sigismember(&previous, SIGPIPE)) {
            const timespec now{0, 0};
            sigtimedwait(&pipe_signal, nullptr, &now);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0)
        return std::unexpected(os_error(error));
    return {};
}

}  // namespace

Result<ProcessResult> run_and_wait(const std::vector<std::string>& argv) {
    // Empty Redirects: the child shares all three of this process's standard streams.
    const pid_t pid = TRY(spawn(argv, {}));
    return ProcessResult{.succeeded = TRY(wait_for(pid)), .standard_output = {}};
}

Result<ProcessResult> run_collecting_output(const std::vector<std::string>& argv) {
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());
    const pid_t pid =
        TRY(spawn(argv, {.out = out[1].get(), .err = err[1].get(), .in_from_null = true}));
    // Closing the write ends here is needed; while this process holds them, drain never sees end
    // of input.
    out[1].reset();
    err[1].reset();
    ProcessResult result;
    drain(out[0].get(), err[0].get(), &result.standard_output);
    // Waits only after both pipes close. A child that closes its streams but keeps running holds
    // this call until it exits.
    result.succeeded = TRY(wait_for(pid));
    return result;
}

Result<ProcessResult> run_serving_secret(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment,
                                         const std::string& secret_pipe, std::string_view secret) {
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());
    const pid_t pid = TRY(spawn(argv, {.out = out[1].get(),
                                       .err = err[1].get(),
                                       .in_from_null = true,
                                       .environment = &environment}));
    out[1].reset();
    err[1].reset();

    std::array<pollfd, 2> fds{{{out[0].get(), POLLIN, 0}, {err[0].get(), POLLIN, 0}}};
    int open = 2;
    bool served = false;
    Result<void> written;
    char buffer[4096];
    // The 20 ms poll timeout makes the loop retry opening the FIFO while no output arrives.
    while (open > 0) {
        // Opening for writing without blocking succeeds only while someone reads the pipe:
        // the program asks for the secret by opening it.
        const int pipe = ::open(secret_pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipe >= 0) {
            if (!served && written)
                written = write_all(pipe, secret);
            // Set after the first open even when an earlier write failed, so the secret is offered
            // once. Later openers find the FIFO closed at once, which is end of input to them.
            served = true;
            ::close(pipe);
        }
        if (::poll(fds.data(), fds.size(), 20) < 0 && errno != EINTR)
            break;
        for (auto& fd : fds) {
            if (fd.fd < 0 || fd.revents == 0)
                continue;
            const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fd.fd = -1;
                --open;
            }
        }
    }
    // Waits even after a failed write so the child is reaped. The write error is reported before
    // the wait's error.
    Result<bool> waited = wait_for(pid);
    if (!written)
        return std::unexpected(std::move(written.error()));
    if (!waited)
        return std::unexpected(std::move(waited.error()));
    return ProcessResult{.succeeded = *waited, .standard_output = {}};
}

}  // namespace platform::updater
