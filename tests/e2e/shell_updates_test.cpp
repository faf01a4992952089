// The update flow in the real program: the tray's "Check for updates", the page's
// check_updates and restart_to_update, against a manifest and a package that the fixture
// service publishes and the test signs with the test configuration's key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/launch_record.hpp"
#include "support/notification_server_double.hpp"
#include "support/temp_dir.hpp"
#include "support/test_settings.hpp"
#include "support/tray_menu_client.hpp"
#include "support/wait.hpp"

extern char** environ;

namespace testsupport {
namespace {

using nlohmann::json;

const std::filesystem::path kTestSecretKey =
    std::filesystem::path(BRIVAN_BINARY_DIR) / "fixture" / "test-key.sec";
constexpr const char* kManifestPath = "/downloads/desktop/latest.json";
constexpr const char* kPackagePath = "/downloads/desktop/Brivan.AppImage.tar.gz";

bool run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {}) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string base64_of(const std::string& bytes) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                     (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A packed update: a gzip'd tar holding "Brivan.AppImage", signed with the test key for
// `version`.
struct Package {
    std::string bytes;
    std::string signature;  // base64 of the minisign signature file
};

// The same with `program` packed as the archive's "Brivan.AppImage" entry with `mode`.
Package make_package_of(const std::filesystem::path& dir, const std::string& version,
                        const std::filesystem::path& program, unsigned mode) {
    auto stage = dir / "stage";
    std::filesystem::create_directories(stage);
    std::filesystem::copy_file(program, stage / "Brivan.AppImage",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(stage / "Brivan.AppImage", std::filesystem::perms(mode));
    auto archive = dir / "update.tar.gz";
    EXPECT_TRUE(run({"tar", "-czf", archive.string(), "-C", stage.string(), "Brivan.AppImage"}));
    EXPECT_TRUE(run({"minisign", "-S", "-s", kTestSecretKey.string(), "-m", archive.string(), "-t",
                     "file:update.tar.gz\tversion:" + version}));
    return {slurp(archive), base64_of(slurp(archive.string() + ".minisig"))};
}

// The update is the launch recorder, which records how it was started.
Package make_package(const std::filesystem::path& dir, const std::string& version) {
    return make_package_of(dir, version, launch_recorder_program(), 0755);
}

// A manifest that offers nothing, with one member nested `levels` deep before its version.
std::string deeply_nested_manifest(std::size_t levels) {
    std::string text = R"({"deep": )";
    for (std::size_t i = 0; i < levels; ++i)
        text += i % 2 ? "{\"k\":" : "[";
    text += "1";
    for (std::size_t i = levels; i-- > 0;)
        text += i % 2 ? "}" : "]";
    return text + R"(, "version": "1.3.3", "url": "https://localhost/p", "signature": "s"})";
}

class ShellUpdatesTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(m_notifications = start_notification_server());
    }

    void publish(const std::string& version, const Package& package) {
        json manifest = {
            {"version", version},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64-appimage",
               {{"url", fixture().origin() + kPackagePath}, {"signature", package.signature}}}}}};
        fixture().set_route(kManifestPath, HttpResponse::json(manifest.dump()));
        fixture().set_route(kPackagePath, HttpResponse::bytes(HttpBody(package.bytes)));
    }

    // What a person is told when a check from the tray could not get a verified update.
    void expect_check_failed_notification() {
        auto failed = m_notifications->wait_for_call(
            [](const NotifyCall& c) { return c.summary == "Couldn't check for updates"; }, 30s);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->body, "Couldn't reach Brivan. Check your connection and try again.");
    }

    void expect_up_to_date_notification() {
        auto current = m_notifications->wait_for_call(
            [](const NotifyCall& c) { return c.summary == "Brivan is up to date"; }, 30s);
        ASSERT_TRUE(current);
        EXPECT_EQ(current->body, "You have the latest version, 1.3.3.");
    }

    // Runs the program on a start page that checks for updates, reports, then restarts to
    // update; waits until the check has found 1.4.0 and the program has ended to restart.
    void run_check_and_restart(const ProgramOptions& options) {
        fixture().set_route("/", HttpResponse::html("<!doctype html><html><body><script>" +
                                                    HttpsFixture::report_script() + R"(
const bridge = window.__DESKTOP_BRIDGE__;
window.addEventListener('load', async () => {
    let checked;
    try { checked = await bridge.invoke('check_updates'); } catch (error) { checked = {error}; }
    const status = await bridge.invoke('update_status');
    await report({event: 'checked', checked, status});
    bridge.invoke('restart_to_update');
});
</script></body></html>)"));
        ProgramRun* run = start(options);
        ASSERT_NE(run, nullptr);
        auto checked = fixture().wait_for_report(
            [](const json& r) { return r.value("event", "") == "checked"; }, kStartTimeout);
        ASSERT_TRUE(checked);
        EXPECT_EQ((*checked)["checked"], json({{"current", "1.3.3"}, {"ready", "1.4.0"}}))
            << checked->dump();
        EXPECT_EQ((*checked)["status"], json({{"current", "1.3.3"}, {"ready", "1.4.0"}}));

        auto status = run->wait_exit(60s);
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->code, 0) << status->describe();
    }

    // Starts the program and chooses "Check for updates" in its tray menu, which stays open
    // in m_menu for later choices. Null, with a test failure, when either fails.
    ProgramRun* start_and_check_from_tray() {
        ProgramRun* run = start();
        if (!run || !(m_menu = open_tray_menu()))
            return nullptr;
        EXPECT_TRUE(m_menu->click("Check for updates"));
        return run;
    }

    NotificationServerDouble* m_notifications = nullptr;
    std::unique_ptr<TrayMenuClient> m_menu;
    TempDir m_work{"brivan-update"};
};

TEST_F(ShellUpdatesTest, TheTrayCheckTellsWhatItFound) {
    fixture().set_route(kManifestPath, HttpResponse::status_only(500));
    ProgramRun* run = start_and_check_from_tray();
    ASSERT_NE(run, nullptr);
    expect_check_failed_notification();

    publish("1.3.3", make_package(m_work.path(), "1.3.3"));
    ASSERT_TRUE(m_menu->click("Check for updates"));
    expect_up_to_date_notification();
    auto manifest = fixture().wait_for_path(kManifestPath, 1s);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->header("Accept"), "application/json");
}

TEST_F(ShellUpdatesTest, APageCheckDownloadsAndRestartToUpdateInstallsAndRelaunches) {
    auto record = m_work.path() / "relaunched-with";
    publish("1.4.0", make_package(m_work.path(), "1.4.0"));
    auto installed = m_work.path() / "Brivan.AppImage";
    {
        std::ofstream old(installed);
        old << "#!/bin/sh\nexit 0\n";
    }
    std::filesystem::permissions(installed, std::filesystem::perms(0755));

    ProgramOptions options;
    options.args = {"--hidden"};
    options.env = {{"APPIMAGE", installed.string()}, {kLaunchRecordVariable, record.string()}};
    ASSERT_NO_FATAL_FAILURE(run_check_and_restart(options));
    // The new program came back with the arguments less the first.
    std::optional<LaunchRecord> relaunched;
    ASSERT_TRUE(
        wait_until([&] { return (relaunched = read_launch_record(record)).has_value(); }, 30s))
        << "the new program did not start";
    EXPECT_EQ(relaunched->exe, installed.string());
    EXPECT_EQ(relaunched->args, std::vector<std::string>{"--hidden"});
    EXPECT_EQ(slurp(installed), slurp(launch_recorder_program()));
    // The page's check never shows a notification.
    EXPECT_TRUE(m_notifications->calls().empty());
}

TEST_F(ShellUpdatesTest, APackageThatDoesNotVerifyIsNeverStored) {
    auto package = make_package(m_work.path(), "1.4.0");
    package.bytes[package.bytes.size() / 2] ^= 0x01;
    publish("1.4.0", package);
    ProgramRun* run = start_and_check_from_tray();
    ASSERT_NE(run, nullptr);
    expect_check_failed_notification();
    auto install = m_menu->find("Restart to update");
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->enabled);
}

TEST_F(ShellUpdatesTest, ADeeplyNestedManifestFailsTheCheckAndTheProgramRunsOn) {
    // 100,000 levels in about 300 KB, then more members: the text is valid JSON.
    fixture().set_route(kManifestPath, HttpResponse::json(deeply_nested_manifest(100'000)));
    ProgramRun* run = start_and_check_from_tray();
    ASSERT_NE(run, nullptr);
    expect_check_failed_notification();
    EXPECT_TRUE(run->running());

    // The same program answers the next check.
    fixture().set_route(kManifestPath, HttpResponse::json(deeply_nested_manifest(20)));
    ASSERT_TRUE(m_menu->click("Check for updates"));
    expect_up_to_date_notification();
}

TEST_F(ShellUpdatesTest, AManifestRedirectedToPlainHttpIsNotRead) {
    HttpsFixtureOptions plain_options;
    plain_options.port = 0;
    plain_options.plain_http = true;
    auto plain = HttpsFixture::create(plain_options);
    ASSERT_TRUE(plain) << plain.error().message;
    // Read, the plain service's manifest would make the check say "up to date".
    (*plain)->set_route(kManifestPath, HttpResponse::json(deeply_nested_manifest(2)));
    HttpResponse moved = HttpResponse::status_only(302);
    moved.headers = {{"Location", (*plain)->origin() + kManifestPath}};
    fixture().set_route(kManifestPath, moved);

    ProgramRun* run = start_and_check_from_tray();
    ASSERT_NE(run, nullptr);
    expect_check_failed_notification();
    EXPECT_TRUE((*plain)->requests().empty());
}

TEST_F(ShellUpdatesTest, APackageAtAPlainHttpUrlIsNotFetched) {
    HttpsFixtureOptions plain_options;
    plain_options.port = 0;
    plain_options.plain_http = true;
    auto plain = HttpsFixture::create(plain_options);
    ASSERT_TRUE(plain) << plain.error().message;
    // A package that verifies: fetched over plain http, it would be stored as the update.
    const Package package = make_package(m_work.path(), "1.4.0");
    (*plain)->set_route(kPackagePath, HttpResponse::bytes(HttpBody(package.bytes)));
    const json manifest = {
        {"version", "1.4.0"},
        {"platforms",
         {{"linux-x86_64-appimage",
           {{"url", (*plain)->origin() + kPackagePath}, {"signature", package.signature}}}}}};
    fixture().set_route(kManifestPath, HttpResponse::json(manifest.dump()));

    ProgramRun* run = start_and_check_from_tray();
    ASSERT_NE(run, nullptr);
    expect_check_failed_notification();
    EXPECT_TRUE((*plain)->requests().empty());
    auto install = m_menu->find("Restart to update");
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->enabled);
}

TEST_F(ShellUpdatesTest, WithoutAppImageTheExecutableIsReplacedAndTheNewProgramStarts) {
    // The program runs from a copy, which the install replaces. The update is the launch
    // recorder, packed as a 0644 entry: it must install with the old file's bits and start.
    const auto installed = m_work.path() / "bin" / "brivan-desktop";
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(e2e_program(), installed);
    std::filesystem::permissions(installed, std::filesystem::perms(0755));
    publish("1.4.0", make_package_of(m_work.path(), "1.4.0", launch_recorder_program(), 0644));
    const auto record = m_work.path() / "relaunched";
    ProgramOptions options;
    options.program = installed;
    options.args = {"--hidden"};
    options.env = {{kLaunchRecordVariable, record.string()}};
    ASSERT_NO_FATAL_FAILURE(run_check_and_restart(options));
    std::optional<LaunchRecord> relaunched;
    ASSERT_TRUE(
        wait_until([&] { return (relaunched = read_launch_record(record)).has_value(); }, 30s))
        << "the new program did not start";
    EXPECT_EQ(relaunched->exe, installed.string());
    EXPECT_EQ(relaunched->args, std::vector<std::string>{"--hidden"});
    // Nothing of the old program's but the standard streams, and the default handling of
    // every signal, whatever the old program ignored or blocked for itself.
    EXPECT_EQ(relaunched->descriptors, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(relaunched->ignored_signals, "0000000000000000");
    EXPECT_EQ(relaunched->blocked_signals, "0000000000000000");
    EXPECT_EQ(slurp(installed), slurp(launch_recorder_program()));
    EXPECT_EQ(std::filesystem::status(installed).permissions(), std::filesystem::perms(0755));
}

TEST_F(ShellUpdatesTest, AnInstallKilledWhileWritingLeavesTheOldProgramAndTheNextOneWorks) {
    const auto apps = m_work.path() / "apps";
    std::filesystem::create_directories(apps);
    const auto installed = apps / "Brivan.AppImage";
    const std::string old_program = "#!/bin/sh\nexit 0\n";
    {
        std::ofstream old(installed);
        old << old_program;
    }
    std::filesystem::permissions(installed, std::filesystem::perms(0755));
    // A program large enough that its write is caught under way: the recorder with 48 MB of
    // data after it, which a program may carry.
    const auto large = m_work.path() / "large-program";
    std::filesystem::copy_file(launch_recorder_program(), large);
    {
        std::ofstream tail(large, std::ios::app | std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 48; ++i) {
            for (std::size_t j = 0; j < block.size(); j += 4096)
                block[j] = static_cast<char>(i * 7 + j / 4096);
            tail << block;
        }
    }
    const std::size_t new_size = std::filesystem::file_size(large);
    publish("1.4.0", make_package_of(m_work.path(), "1.4.0", large, 0755));
    fixture().set_route("/", HttpResponse::html("<!doctype html><html><body><script>" +
                                                HttpsFixture::report_script() + R"(
const bridge = window.__DESKTOP_BRIDGE__;
window.addEventListener('load', async () => {
    await bridge.invoke('check_updates');
    await report({event: 'checked'});
    bridge.invoke('restart_to_update');
});
</script></body></html>)"));

    ProgramOptions options;
    options.env = {{"APPIMAGE", installed.string()}};
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(fixture().wait_for_report(
        [](const json& r) { return r.value("event", "") == "checked"; }, kStartTimeout));
    // As a "Force Quit" of the window that stops answering meanwhile: killed once part of the
    // new program is on disk.
    ASSERT_TRUE(wait_until(
        [&] {
            std::error_code error;
            for (std::filesystem::recursive_directory_iterator it(apps, error), end;
                 !error && it != end; it.increment(error)) {
                std::error_code ignored;
                const auto size = it->file_size(ignored);
                if (!ignored && it->is_regular_file(ignored) && size > old_program.size() &&
                    size < new_size) {
                    return true;
                }
            }
            return false;
        },
        60s, 1ms))
        << "the write was not seen";
    ::kill(run->pid(), SIGKILL);
    auto killed = run->wait_exit(30s);
    ASSERT_TRUE(killed) << killed.error().message;
    ASSERT_TRUE(killed->signal) << killed->describe() << ": the install ended before the kill";
    // Whole, by its content: the old program, or the new one if the kill came after its rename.
    const std::string left_installed = slurp(installed);
    EXPECT_TRUE(left_installed == old_program || left_installed == slurp(large))
        << "the installed file holds " << left_installed.size() << " bytes of neither program";

    // The next start removes what the killed install left, and its install works.
    const auto record = m_work.path() / "relaunched";
    publish("1.4.0", make_package(m_work.path(), "1.4.0"));
    options.env.emplace_back(kLaunchRecordVariable, record.string());
    ASSERT_NO_FATAL_FAILURE(run_check_and_restart(options));
    std::optional<LaunchRecord> relaunched;
    ASSERT_TRUE(
        wait_until([&] { return (relaunched = read_launch_record(record)).has_value(); }, 30s))
        << "the new program did not start";
    EXPECT_EQ(slurp(installed), slurp(launch_recorder_program()));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(apps))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Brivan.AppImage"});
}

}  // namespace
}  // namespace testsupport
