/*
 * Starts a program with posix_spawn in its own process group, with an environment built from the
 * test's own, standard input from /dev/null and standard output and error on pipes. A reader
 * thread drains both pipes into strings under a mutex; a third, wake pipe lets finish_reading stop
 * it. running() reaps the program with waitpid and caches the decoded status in m_exit, which
 * wait_exit, terminate and the destructor rely on. end_group_members signals and reaps the rest of
 * the group, which this process can reap because become_subreaper made it a subreaper.
 */
#include "support/program_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "support/test_settings.hpp"
#include "support/wait.hpp"

extern char** environ;

namespace testsupport {

namespace {

// The map sorts the variables by name and keeps the last of any duplicate; options.env goes last
// so that it overrides every earlier step.
std::vector<std::string> build_environment(const ProgramOptions& options,
                                           const std::filesystem::path& home,
                                           const std::filesystem::path& runtime_dir) {
    std::map<std::string, std::string> variables;
    // Entries without "=" are dropped.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "APPIMAGE", "APPDIR"})
        variables.erase(name);
    variables["HOME"] = home.string();
    if (!runtime_dir.empty())
        variables["XDG_RUNTIME_DIR"] = runtime_dir.string();
    if (options.display == DisplayMode::none) {
        variables.erase("DISPLAY");
        variables.erase("WAYLAND_DISPLAY");
    }
    for (const auto& [name, value] : options.env) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers point into the strings' buffers, so texts must outlive the result and not change
// meanwhile; the trailing nullptr ends the list as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The program's web engine processes outlive it by a moment. As the subreaper of this test
// process they become its children when the program ends, so they can be reaped here
// instead of lingering as zombies of whatever init the container has.
void become_subreaper() {
    // A static local's initializer runs once per process, even with several threads.
    static const bool done = [] {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        return true;
    }();
    (void)done;
}

// Stopped or continued statuses give nullopt, which running() treats as still running.
std::optional<ExitStatus> decode(int wait_status) {
    if (WIFEXITED(wait_status))
        return ExitStatus{WEXITSTATUS(wait_status), std::nullopt};
    if (WIFSIGNALED(wait_status))
        return ExitStatus{std::nullopt, WTERMSIG(wait_status)};
    return std::nullopt;
}

}  // namespace

std::string ExitStatus::describe() const {
    if (code)
        return "exit status " + std::to_string(*code);
    // An ExitStatus with neither field set, as running() records when the child cannot be waited
    // for, reads "no exit".
    if (signal)
        return std::string("signal ") + strsignal(*signal);
    return "no exit";
}

platform::Result<std::unique_ptr<ProgramRun>> ProgramRun::start(ProgramOptions options) {
    become_subreaper();
    // new is used because the constructor is private and make_unique could not reach it.
    std::unique_ptr<ProgramRun> run(new ProgramRun());
    if (options.program.empty())
        options.program = e2e_program();
    if (options.program.empty())
        return platform::fail("this build has no test configuration of the program");
    if (options.home.empty()) {
        run->m_own_home.emplace("brivan-home");
        run->m_home = run->m_own_home->path();
    } else {
        run->m_home = options.home;
    }
    const std::filesystem::path working_dir =
        options.working_dir.empty() ? run->m_home : options.working_dir;

    std::vector<std::string> args;
    args.push_back(options.program_name.empty() ? options.program.string() : options.program_name);
    args.insert(args.end(), options.args.begin(), options.args.end());
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as missing, so the run gets its own directory.
    if (!runtime_dir || !*runtime_dir)
        run->m_runtime_dir.emplace("brivan-runtime");
    std::vector<std::string> environment = build_environment(
        options, run->m_home, run->m_runtime_dir ? run->m_runtime_dir->path() : "");
    // args and environment must stay alive until posix_spawn returns, since argv and envp point
    // into them.
    auto argv = pointers(args);
    auto envp = pointers(environment);

    int out_pipe[2];
    int err_pipe[2];
    int wake_pipe[2];
    // O_CLOEXEC keeps every pipe end out of the program; only the copies that dup2 places on
    // descriptors 1 and 2 survive the exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return platform::fail(strerror(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return platform::fail(strerror(errno));
    }
    if (pipe2(wake_pipe, O_CLOEXEC) != 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        return platform::fail(strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: standard input, output, error, then the working
    // directory.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

    // Its own process group, so that ending the run also ends the web engine's processes.
    // Signal dispositions and the mask are reset: the test program may block or ignore some.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes a new group whose id is the child's pid, which is why -m_pid later addresses
    // the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, options.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's write ends must close so that the read ends reach end of file once the program
    // and its descendants close theirs.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        for (int fd : {out_pipe[0], err_pipe[0], wake_pipe[0], wake_pipe[1]})
            close(fd);
        return platform::fail("cannot start " + options.program.string() + ": " +
                              strerror(spawned));
    }
    run->m_pid = pid;
    run->m_stdout_fd = out_pipe[0];
    run->m_stderr_fd = err_pipe[0];
    run->m_wake_read_fd = wake_pipe[0];
    run->m_wake_write_fd = wake_pipe[1];
    // The raw pointer stays valid because the destructor joins the thread through finish_reading
    // before any member goes.
    run->m_reader = std::thread([raw = run.get()] { raw->read_output(); });
    return run;
}

ProgramRun::~ProgramRun() {
    if (m_pid > 0) {
        if (running())
            terminate();
        // Whatever of the group outlived the program goes too.
        end_group_members(std::chrono::seconds(2));
    }
    finish_reading();
    // m_own_home's destructor removes the temporary home after the processes are gone.
}

void ProgramRun::read_output() {
    char buffer[65536];
    bool out_open = true;
    bool err_open = true;
    // Once woken, what is still buffered in the pipes is read, then the thread ends.
    bool stopping = false;
    while (out_open || err_open) {
        // A negative descriptor makes poll ignore the entry, so a stream at end of file is no
        // longer watched.
        pollfd fds[3] = {{out_open ? m_stdout_fd : -1, POLLIN, 0},
                         {err_open ? m_stderr_fd : -1, POLLIN, 0},
                         {m_wake_read_fd, POLLIN, 0}};
        // Before the wake poll blocks; after it the timeout is 0, so the loop ends once nothing
        // more is ready.
        const int ready = poll(fds, 3, stopping ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready == 0)
            return;
        // The wake byte is never read, so that entry stays ready on every later pass.
        if (fds[2].revents)
            stopping = true;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents)
                continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            // 0 is end of file, when no writer is left; any error other than EINTR also ends that
            // stream.
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                (i == 0 ? out_open : err_open) = false;
                continue;
            }
            // The lock covers only the append, so readers of the output never wait on poll.
            std::lock_guard lock(m_output_mutex);
            (i == 0 ? m_stdout : m_stderr).append(buffer, static_cast<std::size_t>(got));
        }
    }
}

void ProgramRun::finish_reading() {
    if (m_reader.joinable()) {
        // The pipes reach end of file once every process holding them has gone; a process
        // that escaped the group must not keep the test waiting.
        wait_until(
            [&] {
                // POLLHUP on a pipe's read end means every writer has closed it.
                pollfd fds[2] = {{m_stdout_fd, POLLIN, 0}, {m_stderr_fd, POLLIN, 0}};
                return poll(fds, 2, 0) >= 0 && (fds[0].revents & POLLHUP) &&
                       (fds[1].revents & POLLHUP);
            },
            std::chrono::seconds(2));
        const char wake = 1;
        // The wake is sent even when the wait above ran out, so the thread stops after draining
        // what is buffered.
        [[maybe_unused]] auto ignored = write(m_wake_write_fd, &wake, 1);
        m_reader.join();
    }
    close_fd(m_stdout_fd);
    close_fd(m_stderr_fd);
    close_fd(m_wake_read_fd);
    close_fd(m_wake_write_fd);
}

bool ProgramRun::running() {
    if (m_exit)
        return false;
    int wait_status = 0;
    // With WNOHANG waitpid returns 0 while the program still runs.
    const pid_t reaped = waitpid(m_pid, &wait_status, WNOHANG);
    if (reaped == m_pid) {
        m_exit = decode(wait_status);
        if (!m_exit)
            return true;  // stopped or continued, not ended
        return false;
    }
    // ECHILD means the child can no longer be waited for, so the run counts as ended with an empty
    // status.
    if (reaped < 0 && errno == ECHILD) {
        m_exit = ExitStatus{};
        return false;
    }
    return true;
}

platform::Result<ExitStatus> ProgramRun::wait_exit(std::chrono::milliseconds timeout) {
    // running() is checked every 10 ms.
    if (!wait_until([&] { return !running(); }, timeout, std::chrono::milliseconds(10)))
        return platform::fail("the program still runs after " + std::to_string(timeout.count()) +
                              " ms");
    // running() returns false only after setting m_exit, so it holds a value here.
    return *m_exit;
}

ExitStatus ProgramRun::terminate(std::chrono::milliseconds grace) {
    if (running()) {
        // A negative pid signals the whole process group.
        kill(-m_pid, SIGTERM);
        if (!wait_exit(grace)) {
            kill(-m_pid, SIGKILL);
            wait_exit(std::chrono::seconds(10));
        }
    }
    end_group_members(grace);
    // value_or covers a program that did not end even after SIGKILL and 10 seconds.
    return m_exit.value_or(ExitStatus{});
}

void ProgramRun::end_group_members(std::chrono::milliseconds grace) {
    // Reaps what of the group has ended (the program itself is reaped by running()), and says
    // whether a member is left.
    auto group_alive = [&] {
        while (true) {
            int wait_status = 0;
            // waitpid on -m_pid reaps any ended child in the group; when that is the program, its
            // status is kept so running() does not meet ECHILD later.
            const pid_t reaped = waitpid(-m_pid, &wait_status, WNOHANG);
            if (reaped == m_pid && !m_exit)
                m_exit = decode(wait_status);
            if (reaped <= 0)
                break;
        }
        // Signal 0 only checks whether any member of the group is left.
        return kill(-m_pid, 0) == 0;
    };
    if (!group_alive())
        return;
    if (wait_until([&] { return !group_alive(); }, grace))
        return;
    // Members still there after the grace are killed and given 5 more seconds to be reaped.
    kill(-m_pid, SIGKILL);
    wait_until([&] { return !group_alive(); }, std::chrono::seconds(5));
}

std::string ProgramRun::standard_output() const {
    std::lock_guard lock(m_output_mutex);
    return m_stdout;
}

std::string ProgramRun::standard_error() const {
    std::lock_guard lock(m_output_mutex);
    return m_stderr;
}

bool ProgramRun::wait_for_standard_error(const std::string& text,
                                         std::chrono::milliseconds timeout) const {
    // Each check copies the whole standard error under the lock.
    return wait_until([&] { return standard_error().find(text) != std::string::npos; }, timeout);
}

}  // namespace testsupport
