// The relaunch after an update: the installed file starts again as a process of its own,
// with the original arguments less the program name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "signing.hpp"
#include "support/launch_record.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "updater/relaunch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(Relaunch, StartsTheInstalledFileWithTheArgumentsLessTheFirst) {
    testsupport::TempDir dir("updater-relaunch");
    const fs::path args_file = dir / "args";
    const fs::path parent_file = dir / "parent";
    // The program writes its arguments and its parent's id, then renames the files into
    // place so that the test never reads half of one.
    updater_test::write_file(dir / "app.AppImage",
                             "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                 args_file.string() +
                                 ".tmp'\n"
                                 "echo $PPID > '" +
                                 parent_file.string() +
                                 ".tmp'\n"
                                 "mv '" +
                                 parent_file.string() + ".tmp' '" + parent_file.string() +
                                 "'\n"
                                 "mv '" +
                                 args_file.string() + ".tmp' '" + args_file.string() + "'\n",
                             0755);

    const std::vector<std::string> original = {"/old/path/app", "--hidden", "two words", ""};
    platform::updater::relaunch((dir / "app.AppImage").string(), std::span(original).subspan(1));

    ASSERT_TRUE(testsupport::wait_until([&] { return fs::exists(args_file); }, 10s))
        << "the relaunched program did not run";
    EXPECT_EQ(lines_of(updater_test::read_file(args_file)),
              (std::vector<std::string>{"--hidden", "two words", ""}));
    ASSERT_TRUE(testsupport::wait_until([&] { return fs::exists(parent_file); }, 10s));
    // Not this process's child: it must outlive the exit that follows the relaunch.
    EXPECT_NE(std::stoi(updater_test::read_file(parent_file)), static_cast<int>(::getpid()));
}

TEST(Relaunch, TheNewProgramInheritsOnlyTheStandardStreams) {
    testsupport::TempDir dir("updater-relaunch");
    const fs::path record = dir / "record";
    ::setenv(testsupport::kLaunchRecordVariable, record.c_str(), 1);
    // Descriptors a library might leave open: inheritable ones, one of them at a high number.
    const int plain = ::open("/dev/null", O_RDONLY);
    const int high = ::fcntl(plain, F_DUPFD, 700);
    ASSERT_GE(plain, 3);
    ASSERT_GE(high, 700);

    const std::vector<std::string> none;
    platform::updater::relaunch(testsupport::launch_recorder_program().string(), none);
    ::close(plain);
    ::close(high);
    ::unsetenv(testsupport::kLaunchRecordVariable);

    std::optional<testsupport::LaunchRecord> started;
    ASSERT_TRUE(testsupport::wait_until(
        [&] { return (started = testsupport::read_launch_record(record)).has_value(); }, 10s))
        << "the relaunched program did not run";
    EXPECT_EQ(started->descriptors, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(started->args.empty());
}

TEST(Relaunch, TheNewProgramStartsWithDefaultSignalHandling) {
    testsupport::TempDir dir("updater-relaunch");
    const fs::path record = dir / "record";
    ::setenv(testsupport::kLaunchRecordVariable, record.c_str(), 1);
    // What a program may set for itself: ignored signals and a blocked one.
    const int ignored[] = {SIGINT, SIGQUIT, SIGPIPE, SIGHUP};
    struct sigaction ignore {
    }, previous[4];
    ignore.sa_handler = SIG_IGN;
    for (int i = 0; i < 4; ++i)
        ::sigaction(ignored[i], &ignore, &previous[i]);
    // And one that the C library reserves for itself, which only the kernel call changes.
    struct KernelAction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } ignore_reserved{SIG_IGN, 0, nullptr, 0}, reserved_before{};
    const int reserved = 32;
    ASSERT_EQ(::syscall(SYS_rt_sigaction, reserved, &ignore_reserved, &reserved_before,
                        sizeof ignore_reserved.mask),
              0);
    sigset_t blocked, mask_before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &mask_before);

    const std::vector<std::string> none;
    platform::updater::relaunch(testsupport::launch_recorder_program().string(), none);
    ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    for (int i = 0; i < 4; ++i)
        ::sigaction(ignored[i], &previous[i], nullptr);
    ::syscall(SYS_rt_sigaction, reserved, &reserved_before, nullptr, sizeof reserved_before.mask);
    ::unsetenv(testsupport::kLaunchRecordVariable);

    std::optional<testsupport::LaunchRecord> started;
    ASSERT_TRUE(testsupport::wait_until(
        [&] { return (started = testsupport::read_launch_record(record)).has_value(); }, 10s))
        << "the relaunched program did not run";
    EXPECT_EQ(started->ignored_signals, "0000000000000000");
    EXPECT_EQ(started->blocked_signals, "0000000000000000");
}

// Makes this process the reaper of its orphaned descendants for the life of the object, so
// that a test can see how the relaunched process (whose own parent ends at once) ended.
class AdoptOrphans {
public:
    AdoptOrphans() { m_on = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;
    bool on() const { return m_on; }

private:
    bool m_on = false;
};

TEST(Relaunch, AFileThatCannotStartIsIgnored) {
    testsupport::TempDir dir("updater-relaunch");
    const std::vector<std::string> none;
    const pid_t caller = ::getpid();
    // Seen in the adopted process's exit status: it came back out of relaunch() instead of
    // ending where the start failed.
    constexpr int kCameBackIntoTheCaller = 99;
    std::optional<int> ended;
    {
        AdoptOrphans adopt;
        ASSERT_TRUE(adopt.on());
        platform::updater::relaunch((dir / "missing").string(), none);
        if (::getpid() != caller)
            ::_exit(kCameBackIntoTheCaller);
        // The start is refused in the new process (exit status 127, as from a shell), which
        // this process adopts once the intermediate child has ended.
        ASSERT_TRUE(testsupport::wait_until(
            [&] {
                int status = 0;
                if (::waitpid(-1, &status, WNOHANG) > 0)
                    ended = status;
                return ended.has_value();
            },
            10s))
            << "the relaunched process did not end";
    }
    ASSERT_TRUE(WIFEXITED(*ended)) << "status " << *ended;
    EXPECT_EQ(WEXITSTATUS(*ended), 127);
    // Nothing else is left of it: the intermediate child was reaped by relaunch() itself.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
