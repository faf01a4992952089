/*
 * Self-tests for ProgramRun, which starts a program in its own home directory and captures its
 * standard output and error. Each test starts /bin/sh with a script, waits for it to exit or ends
 * it, and checks what the script wrote. Through this they cover the environment it got, its exit
 * code or signal, and what happens to the home directory afterwards.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include "support/files.hpp"
#include "support/program_run.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

// Options that run `script` with /bin/sh -c; callers add home, display or environment settings to
// them.
ProgramOptions shell(const std::string& script) {
    ProgramOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    return options;
}

TEST(ProgramRun, RunsInAFreshHomeAndCapturesBothStreams) {
    // Set in the test's own environment just for start(); the script's "unset" shows the child did
    // not inherit it.
    setenv("XDG_CONFIG_HOME", "/nonexistent/config", 1);
    // The script reports $HOME, its working directory and XDG_CONFIG_HOME into a file in its home,
    // then exits with 3.
    auto run = ProgramRun::start(shell(
        R"sh(echo out; echo err >&2; printf '%s|%s|%s' "$HOME" "$(pwd)" "${XDG_CONFIG_HOME-unset}" > "$HOME/seen"; exit 3)sh"));
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(run) << run.error().message;
    const std::filesystem::path home = (*run)->home();

    auto status = (*run)->wait_exit(10s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->code, 3);
    EXPECT_FALSE(status->success());
    // Output is polled rather than read once, because the check does not count on capture being
    // complete when the exit is seen.
    EXPECT_TRUE(wait_until([&] { return (*run)->standard_output() == "out\n"; }, 5s));
    EXPECT_TRUE((*run)->wait_for_standard_error("err\n", 5s));
    // Home and working directory are both the temporary home, and XDG_CONFIG_HOME is absent.
    EXPECT_EQ(read_file(home / "seen"), home.string() + "|" + home.string() + "|unset");

    run->reset();
    EXPECT_FALSE(std::filesystem::exists(home)) << "the temporary home is removed";
}

TEST(ProgramRun, OutputEnvironmentAndDisplayRemoval) {
    ProgramOptions options =
        shell(R"(printf '%s %s %s' "${DISPLAY-none}" "$EXTRA" "${HOME_KEPT-gone}"; echo oops >&2)");
    options.display = DisplayMode::none;
    // A value sets a variable and std::nullopt removes it, so EXTRA appears and HOME_KEPT does
    // not.
    options.env = {{"EXTRA", "value"}, {"HOME_KEPT", std::nullopt}};
    auto run = ProgramRun::start(options);
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_TRUE((*run)->wait_exit(10s));
    EXPECT_TRUE(wait_until([&] { return (*run)->standard_output() == "none value gone"; }, 5s))
        << (*run)->standard_output();
    EXPECT_TRUE((*run)->wait_for_standard_error("oops", 5s));
}

TEST(ProgramRun, AGivenHomeIsKeptAndReused) {
    TempDir home("given-home");
    // Two runs append to the same file, so "x" twice proves the given home was neither replaced
    // nor deleted between runs.
    for (int round = 0; round < 2; ++round) {
        ProgramOptions options = shell(R"(echo x >> "$HOME/runs")");
        options.home = home.path();
        auto run = ProgramRun::start(options);
        ASSERT_TRUE(run) << run.error().message;
        ASSERT_TRUE((*run)->wait_exit(10s));
    }
    EXPECT_EQ(read_file(home / "runs"), "x\nx\n");
}

TEST(ProgramRun, TerminateEndsTheWholeProcessGroup) {
    // The background sleep is a second process in the group; "started" shows the script got past
    // starting it.
    auto run = ProgramRun::start(shell("sleep 60 & echo started; sleep 60"));
    ASSERT_TRUE(run) << run.error().message;
    const pid_t group = (*run)->pid();
    ASSERT_TRUE(wait_until([&] { return (*run)->standard_output() == "started\n"; }, 10s));

    EXPECT_FALSE((*run)->wait_exit(100ms)) << "still running: the wait must time out";
    ExitStatus status = (*run)->terminate(2s);
    EXPECT_EQ(status.signal, SIGTERM) << status.describe();
    // Signal 0 only probes; a failure means no process is left in the group whose id is the run's
    // pid.
    EXPECT_NE(kill(-group, 0), 0) << "the background child went with the group";
    EXPECT_FALSE((*run)->running());
}

TEST(ProgramRun, AProgramThatCannotStartIsAnError) {
    ProgramOptions options;
    options.program = "/nonexistent/program";
    auto run = ProgramRun::start(options);
    EXPECT_FALSE(run);
}

}  // namespace
}  // namespace testsupport
