// Runs a program the way a user's session would, but isolated: a fresh temporary HOME, its
// own process group, its output captured. By default the program is the test configuration
// of Brivan. Used from the test thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

enum class DisplayMode {
    inherit,  // the test's own DISPLAY (the Xvfb of xvfb-run)
    none,     // DISPLAY and WAYLAND_DISPLAY removed: no display to open
};

using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

struct ProgramOptions {
    // Empty: e2e_program().
    std::filesystem::path program;
    // The arguments after the program name.
    std::vector<std::string> args;
    // argv[0]; empty: the program path.
    std::string program_name;
    // The HOME to run in. Empty: a fresh temporary folder that the run owns and removes.
    // Give one to run the program several times in the same home.
    std::filesystem::path home;
    // Empty: the home.
    std::filesystem::path working_dir;
    DisplayMode display = DisplayMode::inherit;
    // Applied last, in order: a value sets the variable, nullopt removes it. Before them the
    // run starts from the test's environment with HOME replaced and XDG_CONFIG_HOME,
    // XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME, APPIMAGE and APPDIR removed. When the
    // test's environment has no XDG_RUNTIME_DIR, the run gets a private one outside the home,
    // as a login session would give it (without one, GLib falls back to creating ~/.cache).
    std::vector<EnvironmentChange> env;
};

struct ExitStatus {
    std::optional<int> code;    // set when the program exited
    std::optional<int> signal;  // set when a signal ended it

    bool success() const { return code == 0; }
    std::string describe() const;
};

class ProgramRun {
public:
    static platform::Result<std::unique_ptr<ProgramRun>> start(ProgramOptions options = {});
    // Ends the program's whole process group if it still runs, reaps it, and removes the
    // temporary home if the run made it.
    ~ProgramRun();

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return m_pid; }
    const std::filesystem::path& home() const { return m_home; }

    // True until the program has exited (it is reaped when it has).
    bool running();
    // Waits for the program to exit; a failure when it still runs after `timeout`.
    platform::Result<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
    // SIGTERM to the process group, SIGKILL after `grace`; waits for the exit and for the
    // group's other members (the web engine's processes) to go.
    ExitStatus terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // What the program wrote so far (everything, once it has exited).
    std::string standard_output() const;
    std::string standard_error() const;
    // Waits until the standard error holds `text`.
    bool wait_for_standard_error(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    ProgramRun() = default;
    void read_output();
    void finish_reading();
    void end_group_members(std::chrono::milliseconds grace);

    std::optional<TempDir> m_own_home;
    std::optional<TempDir> m_runtime_dir;
    std::filesystem::path m_home;
    pid_t m_pid = -1;
    std::optional<ExitStatus> m_exit;

    int m_stdout_fd = -1;
    int m_stderr_fd = -1;
    int m_wake_read_fd = -1;
    int m_wake_write_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_output_mutex;
    std::string m_stdout;
    std::string m_stderr;
};

}  // namespace testsupport
