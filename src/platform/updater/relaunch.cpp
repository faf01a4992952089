#include "updater/relaunch.hpp"

#include <glib.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform::updater {
namespace {

// Descriptors that libraries opened without close-on-exec (sockets, pipes, files) would
// otherwise live on in the new program. Runs between fork and exec, so it only makes system
// calls; `limit` (the descriptor limit) is read before the fork for kernels before 5.9,
// which lack close_range.
void close_inherited_descriptors(long limit) {
    if (::close_range(3, ~0U, 0) == 0)
        return;
    for (long fd = 3; fd < limit; ++fd)
        ::close(static_cast<int>(fd));
}

// The C library keeps a few signals for itself (thread cancellation among them) and refuses
// to change them, but an "ignore" set on one would still reach the new program; the kernel
// call resets it. Async-signal-safe.
void reset_reserved_signal(int signal) {
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } defaults{SIG_DFL, 0, nullptr, 0};
    ::syscall(SYS_rt_sigaction, signal, &defaults, nullptr, sizeof defaults.mask);
}

}  // namespace

void relaunch(const std::string& installed_path, std::span<const std::string> args) {
    // Everything the children use is made before fork: after fork in a threaded process
    // only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(installed_path.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    // Bounded: a limit raised to millions would make the fallback loop crawl.
    const long descriptor_limit = std::min(::sysconf(_SC_OPEN_MAX), 1L << 16);

    g_debug("starting %s again", installed_path.c_str());
    const pid_t child = ::fork();
    if (child < 0) {
        g_warning("the program was not started again: %s", g_strerror(errno));
        return;
    }
    if (child == 0) {
        // The intermediate child ends at once, so the program is adopted by init and never
        // becomes this process's zombie.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(0);
        // Dispositions set to "ignore" survive exec; the new program must start with the
        // defaults, as from a launcher, not with what this one chose for itself. Handlers
        // are reset by exec anyway.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            if (::sigaction(signal, &defaults, nullptr) != 0)
                reset_reserved_signal(signal);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        close_inherited_descriptors(descriptor_limit);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform::updater
