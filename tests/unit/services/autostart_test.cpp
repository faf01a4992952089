/*
 * Tests the login-entry support: AutostartEntry renders a desktop entry and quotes its Exec
 * arguments, and Autostart writes, checks and removes that entry in the home autostart folder.
 * Rendered entries are checked by desktop-file-validate and by letting GLib launch one, so the
 * quoting is tested against real readers of the format. Tests that touch the home folder point
 * HOME at a temporary folder through ScopedEnv for the length of the test.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/scoped_env.hpp"
#include "services/autostart_entry.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A missing file reads as an empty string, which the wait_until polls below treat as not ready
// yet.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs desktop-file-validate on the file; its complaints, or nothing when it accepts it.
std::pair<int, std::string> validate(const std::filesystem::path& file) {
    // The path is single-quoted for the shell, and stderr is merged so the complaints come back in
    // the same text.
    std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    // pclose gives the wait status, which is 0 only when the validator exited with 0.
    int status = ::pclose(pipe);
    return {status, output};
}

using unit_test::ScopedEnv;

// The answer of is_enabled, which must not be an error here.
bool enabled(const Autostart& autostart) {
    // An error from is_enabled is recorded as a failure and counted as not enabled.
    auto answer = autostart.is_enabled();
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message);
    return answer && *answer;
}

TEST(AutostartEntry, HoldsTheEightLines) {
    AutostartEntry entry{"Brivan", "/usr/bin/brivan-desktop", {"--hidden"}};
    EXPECT_EQ(entry.file_name(), "Brivan.desktop");
    // Eight lines, with no newline after the last one.
    EXPECT_EQ(entry.content(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Brivan\n"
              "Comment=Brivan startup script\n"
              "Exec=/usr/bin/brivan-desktop --hidden\n"
              "StartupNotify=false\n"
              "Terminal=false");
}

TEST(AutostartEntry, QuotesArgumentsAsTheDesktopEntryRulesReadThem) {
    struct Case {
        const char* argument;
        const char* written;
    };
    // Plain arguments stay bare. A space or shell character wraps the argument in double quotes.
    // "%" is doubled. Inside quotes, a double quote, "$", backtick or backslash gets a backslash,
    // and that backslash is then doubled by the entry's string escaping: a double quote becomes
    // \\" in the file and a backslash becomes four. An empty argument becomes "".
    const Case cases[] = {
        {"/opt/brivan/brivan-desktop", "/opt/brivan/brivan-desktop"},
        {"--hidden", "--hidden"},
        {"/home/ann/My Apps/Brivan.AppImage", "\"/home/ann/My Apps/Brivan.AppImage\""},
        {"/opt/100%/brivan", "/opt/100%%/brivan"},
        {"/a \"b\"", "\"/a \\\\\"b\\\\\"\""},
        {"/a$b", "\"/a\\\\$b\""},
        {"/a`b`", "\"/a\\\\`b\\\\`\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/it's;here", "\"/it's;here\""},
        {"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quote_exec_argument(c.argument), c.written) << c.argument;
}

TEST(AutostartEntry, AProgramPathWithReservedCharactersStillStartsTheProgram) {
    testsupport::TempDir dir;
    // GLib checks that the program exists before it expands "%%", so a "%" in the path is
    // left to the validator below.
    auto folder = dir / "My Apps $HOME `id` \\ it's; (x) #1 <a|b>&~*?";
    std::filesystem::create_directories(folder);
    auto program = folder / "Brivan \"desktop\".sh";
    auto record = dir / "record";
    {
        std::ofstream script(program);
        // The script writes its argument count and then each argument on its own line, so the
        // check sees exactly the argv the launch delivered.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << "'\n";
    }
    ::chmod(program.c_str(), 0755);

    AutostartEntry entry{"Brivan", program.string(), {"--hidden"}};
    auto file = dir / "Brivan.desktop";
    std::ofstream(file) << entry.content();

    auto [status, complaints] = validate(file);
    EXPECT_EQ(status, 0) << complaints;
    EXPECT_EQ(complaints.find("error"), std::string::npos) << complaints;

    // This program path does not exist, so this entry is only validated and never launched.
    AutostartEntry percent{"Brivan", (dir / "100% sure" / "brivan").string(), {"--hidden"}};
    std::ofstream(dir / "Percent.desktop") << percent.content();
    auto [percent_status, percent_complaints] = validate(dir / "Percent.desktop");
    EXPECT_EQ(percent_status, 0) << percent_complaints;

    // Started as a desktop would start it: GLib reads the entry and runs its Exec line.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
        << (error ? error->message : "");
    g_object_unref(info);
    // The launch runs asynchronously: first wait up to 10 s for the record to appear, then up to 2
    // s for it to hold the full content, since it may be read while half written.
    ASSERT_TRUE(testsupport::wait_until([&] { return std::filesystem::exists(record); }, 10s));
    // "1\n--hidden\n" means exactly one argument arrived, so the odd characters in the program
    // path did not split or add arguments.
    ASSERT_TRUE(testsupport::wait_until([&] { return read_all(record) == "1\n--hidden\n"; }, 2s))
        << read_all(record);
}

TEST(Autostart, EnableDisableAndIsEnabledWorkInTheHomeAutostartFolder) {
    testsupport::TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    // The login entry does not follow XDG_CONFIG_HOME.
    ScopedEnv config_env("XDG_CONFIG_HOME", (home / "elsewhere").string());
    // The entry is expected under HOME/.config/autostart whatever XDG_CONFIG_HOME says.
    Autostart autostart("Brivan", std::string("/usr/bin/brivan-desktop"), {"--hidden"});
    auto entry = home / ".config" / "autostart" / "Brivan.desktop";

    ASSERT_FALSE(enabled(autostart));
    ASSERT_TRUE(autostart.enable());
    ASSERT_TRUE(autostart.enable()) << "enabling twice rewrites the same file";
    EXPECT_TRUE(enabled(autostart));
    EXPECT_EQ(read_all(entry),
              (AutostartEntry{"Brivan", "/usr/bin/brivan-desktop", {"--hidden"}}.content()));
    // Nothing may be created under the XDG_CONFIG_HOME folder.
    EXPECT_FALSE(std::filesystem::exists(home / "elsewhere"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(entry.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left beside the entry";

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(enabled(autostart));
    EXPECT_TRUE(autostart.disable()) << "disabling an absent entry succeeds";
}

TEST(Autostart, WithoutAProgramPathEnableFailsAndWritesNothing) {
    testsupport::TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    // The program path is given as an error value; enable returns that same message and writes no
    // entry.
    Autostart autostart("Brivan", fail("no executable"), {"--hidden"});
    auto enabled = autostart.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message, "no executable");
    EXPECT_FALSE(std::filesystem::exists(home / ".config" / "autostart" / "Brivan.desktop"));
}

}  // namespace
}  // namespace platform
