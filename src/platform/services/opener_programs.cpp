#include "services/opener_programs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace platform {
namespace {

// The target comes in through the environment so that no text of it becomes script code.
constexpr const char* kWslScript = "Start-Process -FilePath $env:OPENER_TARGET";

std::vector<std::string> search_path() {
    const char* path = std::getenv("PATH");
    std::string value = (path && *path) ? path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> dirs;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = value.find(':', start);
        std::string dir = value.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry would mean the current folder, which is no place to look for a
        // handler program.
        if (!dir.empty())
            dirs.push_back(dir);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return dirs;
}

// Paths to try for `program`, as execvp would try them, worked out before the fork because
// the child of a threaded process may only make async-signal-safe calls.
std::vector<std::string> candidates(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return {program};
    std::vector<std::string> paths;
    for (const std::string& dir : search_path()) {
        std::string path = dir + "/" + program;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view key = text.substr(0, text.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(),
                                    [&](const auto& pair) { return pair.first == key; });
        if (!replaced)
            env.emplace_back(text);
    }
    for (const auto& [key, value] : extra)
        env.push_back(key + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

Error start_error(const std::string& program, int error_number) {
    return Error("failed to start " + program + ": " + std::strerror(error_number));
}

// Runs in the grandchild: only async-signal-safe calls from here to exec.
[[noreturn]] void exec_grandchild(int report_fd, const std::vector<char*>& paths, char** argv,
                                  char** envp, const sigset_t& empty_mask) {
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        if (null_fd > STDERR_FILENO)
            ::close(null_fd);
    }
    // Nothing of ours (sockets, the X connection, files) should live on in the handler.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
    int error_number = ENOENT;
    for (char* path : paths) {
        if (!path)
            break;
        ::execve(path, argv, envp);
        // Like execvp: a path that cannot be run leaves the next one a chance.
        error_number = errno;
    }
    // A child after fork has no one else to tell: when the report cannot be written, the
    // parent still sees no program start.
    ssize_t ignored = ::write(report_fd, &error_number, sizeof error_number);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

Wsl detect_wsl() {
    const char* distro = std::getenv("WSL_DISTRO_NAME");
    if (distro && *distro)
        return Wsl::present;
    std::ifstream in("/proc/sys/kernel/osrelease");
    std::string release((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::transform(release.begin(), release.end(), release.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return release.find("microsoft") != std::string::npos ? Wsl::present : Wsl::absent;
}

std::vector<OpenerCommand> opener_commands(std::string_view target, Wsl wsl,
                                           std::optional<std::string> wslenv) {
    std::string safe_target =
        target.starts_with('-') ? "./" + std::string(target) : std::string(target);
    std::vector<OpenerCommand> commands;
    if (wsl == Wsl::present) {
        std::string shared = wslenv && !wslenv->empty() ? *wslenv + ":" + kWslTargetVariable
                                                        : std::string(kWslTargetVariable);
        commands.push_back({"powershell.exe",
                            {"-NoProfile", "-NonInteractive", "-Command", kWslScript},
                            {{kWslTargetVariable, safe_target}, {"WSLENV", shared}}});
    }
    commands.push_back({"xdg-open", {safe_target}, {}});
    commands.push_back({"gio", {"open", safe_target}, {}});
    commands.push_back({"gnome-open", {safe_target}, {}});
    commands.push_back({"kde-open", {"--", safe_target}, {}});
    return commands;
}

Result<void> spawn_detached(const OpenerCommand& command) {
    std::vector<std::string> paths = candidates(command.program);
    if (paths.empty())
        return std::unexpected(start_error(command.program, ENOENT));

    std::vector<std::string> argv_texts{command.program};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = child_environment(command.env);
    std::vector<char*> path_ptrs = pointers(paths);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::unexpected(start_error(command.program, errno));

    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        int error_number = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(start_error(command.program, error_number));
    }
    if (intermediate == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0)
            exec_grandchild(report[1], path_ptrs, argv.data(), envp.data(), empty_mask);
        if (grandchild < 0) {
            int error_number = errno;
            // As in the grandchild: the pipe is the only way out of this child.
            ssize_t ignored = ::write(report[1], &error_number, sizeof error_number);
            (void)ignored;
        }
        // Leaving at once hands the grandchild to init: it is no child of the program.
        ::_exit(0);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    int error_number = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error_number, sizeof error_number);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error_number)) {
        return std::unexpected(start_error(command.program, error_number));
    }
    return {};
}

Result<void> open_with_first(const std::vector<OpenerCommand>& commands) {
    Result<void> last = fail("no program to open with");
    for (const OpenerCommand& command : commands) {
        last = spawn_detached(command);
        if (last)
            return last;
    }
    return last;
}

}  // namespace platform
