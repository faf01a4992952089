#include "updater/relaunch.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::updater {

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

    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        // The intermediate child ends at once, so the program is adopted by init and never
        // becomes this process's zombie.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(0);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform::updater
