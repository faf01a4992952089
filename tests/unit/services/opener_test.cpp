/*
 * These tests check the opener commands built for a target, and how the first runnable one is
 * started. The pure tests compare the command list with WSL absent or present, including how a
 * target that looks like an option is passed. The OpenerDoubles fixture replaces PATH with a
 * folder of shell-script doubles that record their arguments, their parent and session ids and
 * where their standard streams lead. This lets open_with_first be checked end to end: the target
 * arrives as one argument, the handler is detached from the test process, and a program that
 * cannot run passes its turn to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "services/opener_programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace platform {

// gtest uses this overload to print an OpenerCommand in failure messages; each argument is
// bracketed so that empty arguments and arguments with spaces stay visible.
void PrintTo(const OpenerCommand& command, std::ostream* out) {
    *out << command.program;
    for (const auto& arg : command.args)
        *out << " [" << arg << "]";
    for (const auto& [key, value] : command.env)
        *out << " " << key << "=" << value;
}

namespace {

using namespace std::chrono_literals;

TEST(OpenerPrograms, AreTriedInTheirOrder) {
    // The four programs in order; kde-open gets "--" first so the target can never be read as an
    // option.
    std::vector<OpenerCommand> expected{
        {"xdg-open", {"mailto:ann@example.com"}, {}},
        {"gio", {"open", "mailto:ann@example.com"}, {}},
        {"gnome-open", {"mailto:ann@example.com"}, {}},
        {"kde-open", {"--", "mailto:ann@example.com"}, {}},
    };
    EXPECT_EQ(opener_commands("mailto:ann@example.com", Wsl::absent, std::nullopt), expected);
}

TEST(OpenerPrograms, UnderWslPowerShellComesFirstWithTheTargetInItsEnvironment) {
    // "PATH/l" stands for an existing WSLENV value. Five commands come back: PowerShell followed
    // by the four programs used without WSL.
    auto commands = opener_commands("https://example.com/?a=1&b='2'", Wsl::present, "PATH/l");
    ASSERT_EQ(commands.size(), 5u);
    const OpenerCommand& powershell = commands.front();
    EXPECT_EQ(powershell.program, "powershell.exe");
    ASSERT_EQ(powershell.args.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(powershell.args.begin(), powershell.args.begin() + 3),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command"}));
    // The script is fixed: no text of the target ever becomes part of it.
    EXPECT_EQ(powershell.args[3].find("example.com"), std::string::npos);
    // The script names the environment variable and reads the target from it at run time.
    EXPECT_NE(powershell.args[3].find(kWslTargetVariable), std::string::npos);
    using Env = std::vector<std::pair<std::string, std::string>>;
    // The target goes into its own variable, and WSLENV gets that variable's name appended after
    // the existing value and a colon, so WSL passes it on to the Windows process.
    EXPECT_EQ(powershell.env, (Env{{kWslTargetVariable, "https://example.com/?a=1&b='2'"},
                                   {"WSLENV", std::string("PATH/l:") + kWslTargetVariable}}));
    EXPECT_EQ(commands[1].program, "xdg-open");

    auto without_wslenv = opener_commands("x", Wsl::present, std::nullopt);
    // With no existing WSLENV value, WSLENV is the variable name alone, with no leading colon.
    EXPECT_EQ(without_wslenv.front().env.back(),
              (std::pair<std::string, std::string>{"WSLENV", kWslTargetVariable}));
}

TEST(OpenerPrograms, ATargetThatLooksLikeAnOptionIsPassedAsAPath) {
    // Every command gets "./-rf" in place of "-rf": PowerShell in the target variable, the others
    // as their last argument.
    for (const OpenerCommand& command : opener_commands("-rf", Wsl::present, std::nullopt)) {
        if (command.program == "powershell.exe") {
            EXPECT_EQ(command.env.front().second, "./-rf");
        } else {
            EXPECT_EQ(command.args.back(), "./-rf") << command.program;
        }
    }
}

// A folder of handler doubles that record how they were started, put first on PATH.
class OpenerDoubles : public ::testing::Test {
protected:
    void SetUp() override {
        // If PATH is unset, m_old_path stays empty and TearDown sets PATH to an empty string.
        if (const char* path = std::getenv("PATH"))
            m_old_path = path;
        // PATH becomes only the doubles' folder, not the folder prepended to the old PATH. This is
        // why the script calls its tools by absolute path, and why a program without a double
        // cannot be found.
        std::filesystem::create_directory(m_dir / "bin");
        ::setenv("PATH", (m_dir / "bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_old_path.c_str(), 1); }

    // The double writes its arguments (NUL-terminated), then the lines of /proc/self/stat and
    // where its standard streams lead, and renames the record into place when complete.
    void add_double(const std::string& name, mode_t mode = 0755) {
        auto path = m_dir / "bin" / name;
        auto record = m_dir / (name + ".record");
        std::ofstream script(path);
        // Arguments are written NUL-terminated so that ones holding spaces or newlines come back
        // intact. The bare record file is created last, with touch, so its existence signals that
        // the three part files are complete.
        script << "#!/bin/sh\n"
               << "out='" << record.string() << "'\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.args\"\n"
               << "/usr/bin/cut -d' ' -f4,6 /proc/$$/stat > \"$out.stat\"\n"
               << "fds=$(/usr/bin/readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
               << "printf '%s\\n' \"$fds\" > \"$out.fds\"\n"
               << "/usr/bin/touch \"$out\"\n";
        script.close();
        ::chmod(path.c_str(), mode);
    }

    std::string read(const std::string& name, const std::string& part) {
        std::ifstream in(m_dir / (name + ".record." + part), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool wait_for_record(const std::string& name) {
        return testsupport::wait_until(
            [&] { return std::filesystem::exists(m_dir / (name + ".record")); }, 10s);
    }

    std::vector<std::string> recorded_args(const std::string& name) {
        std::vector<std::string> args;
        std::string all = read(name, "args");
        std::size_t start = 0;
        // Each argument ends in a NUL, so splitting at every NUL yields exactly the arguments and
        // leaves no empty piece at the end.
        for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(all.substr(start, end - start));
        return args;
    }

    testsupport::TempDir m_dir;
    std::string m_old_path;
};

TEST_F(OpenerDoubles, TheUrlReachesXdgOpenAsOneArgumentDetachedFromUs) {
    add_double("xdg-open");
    add_double("gio");
    // Spaces, quotes and shell metacharacters in the URL must arrive untouched as one argument;
    // any shell parsing it would split or run parts of it.
    const std::string url = "https://example.com/a b;$(touch pwned)&`id`|'q'\"";
    ASSERT_TRUE(open_with_first(opener_commands(url, Wsl::absent, std::nullopt)));
    ASSERT_TRUE(wait_for_record("xdg-open"));
    EXPECT_EQ(recorded_args("xdg-open"), std::vector<std::string>{url});
    // xdg-open started, so the list stops there and gio never runs.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "gio.record")) << "only the first program runs";

    // Fields 4 and 6 of /proc/<pid>/stat: the parent and the session.
    std::istringstream stat(read("xdg-open", "stat"));
    pid_t parent = 0, session = 0;
    stat >> parent >> session;
    // A parent other than the test process, a session of its own and all three streams on
    // /dev/null are what "detached" means here.
    EXPECT_NE(parent, ::getpid()) << "the handler is not our child";
    EXPECT_NE(session, ::getsid(0)) << "the handler has a session of its own";
    EXPECT_EQ(read("xdg-open", "fds"), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(OpenerDoubles, AProgramThatCannotRunGivesTheNextOneItsTurn) {
    // The xdg-open double cannot run, so gio, second in the list, is expected to be started.
    add_double("xdg-open", 0644);
    add_double("gio");
    ASSERT_TRUE(open_with_first(opener_commands("tel:+441234", Wsl::absent, std::nullopt)));
    ASSERT_TRUE(wait_for_record("gio"));
    EXPECT_EQ(recorded_args("gio"), (std::vector<std::string>{"open", "tel:+441234"}));
}

TEST_F(OpenerDoubles, WithNoProgramTheLastAttemptsErrorComesBack) {
    // PATH holds only an empty folder, so all four programs fail. The error is the last one's: it
    // names kde-open and carries the "No such file or directory" text of ENOENT.
    auto opened =
        open_with_first(opener_commands("https://example.com", Wsl::absent, std::nullopt));
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find("kde-open"), std::string::npos) << opened.error().message;
    EXPECT_NE(opened.error().message.find("No such file or directory"), std::string::npos)
        << opened.error().message;
}

}  // namespace
}  // namespace platform
