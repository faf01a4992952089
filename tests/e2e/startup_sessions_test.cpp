// Starting in the sessions users really have: odd runtime folders, a session bus that takes
// the connection and then says nothing, an empty APPIMAGE, a service out of reach at start,
// an open umask; a session that changes under the program (its bus gone, its panel
// restarted); and what the program leaves behind (the tray icon's folder, the modes of its
// files).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/brivan_paths.hpp"
#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/private_bus_daemon.hpp"
#include "support/temp_dir.hpp"
#include "support/test_settings.hpp"
#include "support/unanswering_bus_double.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program names its icon folders after its package.
constexpr const char* kIconFolderPrefix = "brivan-desktop-tray-";

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

class StartupSessionsTest : public E2eTest {
protected:
    // Quits through the tray and expects status 0.
    void quit(ProgramRun& run) {
        auto menu = open_tray_menu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->click("Quit Brivan"));
        auto status = run.wait_exit(30s);
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->code, 0) << status->describe();
    }

    TempDir m_home{"brivan-home"};
    TempDir m_places{"brivan-places"};
};

// Where the runtime folder points, and where the icon folder must then be.
struct RuntimeCase {
    const char* what;
    enum class Runtime { unset, missing, other_users, usable } runtime;
    bool cache_is_a_file;  // ~/.cache cannot hold a folder
    enum class Place { runtime, cache, temporary } expected;
};

class RuntimeFolderTest : public StartupSessionsTest,
                          public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(RuntimeFolderTest, StartsWithTheIconInAPrivateFolderThatGoesAtQuit) {
    const RuntimeCase& c = GetParam();
    const fs::path runtime = m_places / "runtime";
    const fs::path temporary = m_places / "tmp";
    const fs::path cache = m_home / ".cache";
    fs::create_directories(temporary);
    ProgramOptions options;
    options.home = m_home.path();
    options.env.push_back({"TMPDIR", temporary.string()});
    switch (c.runtime) {
        case RuntimeCase::Runtime::unset:
            options.env.push_back({"XDG_RUNTIME_DIR", std::nullopt});
            break;
        case RuntimeCase::Runtime::missing:
            // As after `su`: the folder of a session that is gone.
            options.env.push_back({"XDG_RUNTIME_DIR", runtime.string()});
            break;
        case RuntimeCase::Runtime::other_users:
            fs::create_directory(runtime);
            ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
            if (::geteuid() == 0)
                ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
            else
                GTEST_SKIP() << "needs root to give the folder to another user";
            options.env.push_back({"XDG_RUNTIME_DIR", runtime.string()});
            break;
        case RuntimeCase::Runtime::usable:
            fs::create_directory(runtime);
            ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
            options.env.push_back({"XDG_RUNTIME_DIR", runtime.string()});
            // A folder that an earlier run left, unlocked: removed at start.
            ASSERT_TRUE(write_file(
                runtime / (std::string(kIconFolderPrefix) + "earlier") / "main.png", "old"));
            break;
    }
    if (c.cache_is_a_file) {
        ASSERT_TRUE(write_file(cache, "not a folder"));
    }
    const fs::path expected = c.expected == RuntimeCase::Place::runtime ? runtime
                              : c.expected == RuntimeCase::Place::cache ? cache
                                                                        : temporary;

    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page()) << "the program did not start";
    ASSERT_TRUE(watcher().wait_for_item(kStartTimeout)) << "no tray icon";
    auto folders = tray_icon_folders_in(expected);
    ASSERT_EQ(folders.size(), 1u) << "one icon folder in " << expected;
    EXPECT_EQ(files_below(folders.front()), std::vector<std::string>{"main.png"});
    EXPECT_EQ(mode_of(folders.front()), 0700u);
    if (c.runtime == RuntimeCase::Runtime::other_users) {
        EXPECT_TRUE(tray_icon_folders_in(runtime).empty()) << "no icon in another user's folder";
    }

    quit(*run);
    for (const fs::path& place : {runtime, cache, temporary})
        EXPECT_TRUE(tray_icon_folders_in(place).empty()) << "an icon folder is left in " << place;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, RuntimeFolderTest,
    ::testing::Values(
        RuntimeCase{"usable", RuntimeCase::Runtime::usable, false, RuntimeCase::Place::runtime},
        RuntimeCase{"unset", RuntimeCase::Runtime::unset, false, RuntimeCase::Place::cache},
        RuntimeCase{"unset, no cache folder", RuntimeCase::Runtime::unset, true,
                    RuntimeCase::Place::temporary},
        RuntimeCase{"missing", RuntimeCase::Runtime::missing, false, RuntimeCase::Place::cache},
        RuntimeCase{"missing, no cache folder", RuntimeCase::Runtime::missing, true,
                    RuntimeCase::Place::temporary},
        RuntimeCase{"another user's", RuntimeCase::Runtime::other_users, false,
                    RuntimeCase::Place::cache}),
    [](const auto& param) {
        std::string name;
        for (char ch : std::string(param.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

class SilentBusTest : public StartupSessionsTest,
                      public ::testing::WithParamInterface<UnansweringBusDouble::Silence> {};

TEST_P(SilentBusTest, ABusThatNeverAnswersDoesNotStopTheStart) {
    auto bus = UnansweringBusDouble::create(GetParam());
    ASSERT_TRUE(bus) << bus.error().message;
    ProgramOptions options;
    options.env.push_back({"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()});
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    if (GetParam() == UnansweringBusDouble::Silence::request_name) {
        EXPECT_TRUE((*bus)->wait_for_request_name(kStartTimeout));
    }
    ASSERT_TRUE(wait_for_start_page()) << "the start waited for the bus";
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
    EXPECT_TRUE(run->running());
}

INSTANTIATE_TEST_SUITE_P(Buses, SilentBusTest,
                         ::testing::Values(UnansweringBusDouble::Silence::request_name,
                                           UnansweringBusDouble::Silence::total));

TEST_F(StartupSessionsTest, TheWebDataAndTheCookieFileAreTheUsersAlone) {
    // An earlier version left both readable to everyone.
    const fs::path data = web_data_dir(m_home.path());
    ASSERT_TRUE(write_file(data / "cookies", ""));
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((data / "cookies").c_str(), 0644), 0);
    HttpResponse page = HttpResponse::html(HttpsFixture::start_page());
    page.headers.push_back({"Set-Cookie", "session=kept-private; Max-Age=3600; Secure"});
    fixture().set_route(HttpsFixture::kStartPath, page);

    ProgramOptions options;
    options.home = m_home.path();
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    // The engine writes its cookies a moment after the page has them.
    ASSERT_TRUE(wait_until(
        [&] {
            return read_file(data / "cookies").value_or("").find("kept-private") !=
                   std::string::npos;
        },
        30s))
        << "the cookie was never stored";
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "cookies"), 0600u);

    // A fresh home gets both private from the start.
    TempDir fresh{"brivan-home"};
    run->terminate();
    options.home = fresh.path();
    ProgramRun* again = start(options);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    EXPECT_EQ(mode_of(web_data_dir(fresh.path())), 0700u);
    EXPECT_EQ(mode_of(web_data_dir(fresh.path()) / "cookies"), 0600u);
}

// Under umask 000, as some sessions set it: nothing the program keeps for itself may be
// written by others, least of all the login entry, which says what runs at every login.
TEST_F(StartupSessionsTest, UnderAnOpenUmaskNothingOfTheProgramsIsWritableByOthers) {
    ProgramOptions options;
    options.home = m_home.path();
    const mode_t old_mask = ::umask(0);
    ProgramRun* run = start(options);
    ::umask(old_mask);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    // The first run turns start at login on, then leaves its marker.
    ASSERT_TRUE(wait_until([&] { return fs::exists(login_marker(m_home.path())); }, 30s));
    ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
    auto status = run->wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->code, 0) << status->describe();

    const fs::path entry = autostart_entry(m_home.path());
    const fs::path own[] = {entry,
                            entry.parent_path(),
                            app_config_dir(m_home.path()),
                            login_marker(m_home.path()),
                            window_state_file(m_home.path()),
                            web_data_dir(m_home.path()),
                            web_data_dir(m_home.path()).parent_path()};
    for (const fs::path& path : own) {
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(mode_of(path) & 022, 0u) << path << " has mode " << std::oct << mode_of(path);
    }
    EXPECT_EQ(mode_of(entry) & ~0644u, 0u) << "the login entry is 0644 or tighter";
}

// The session bus can go while the program runs (its daemon restarted, or killed): the
// program stays, its window answers, and a later signal still ends it as "Quit Brivan" does.
TEST_F(StartupSessionsTest, TheProgramOutlivesItsSessionBus) {
    auto bus = PrivateBusDaemon::start();
    ASSERT_TRUE(bus) << bus.error().message;
    ProgramOptions options;
    options.home = m_home.path();
    options.env.push_back({"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()});
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    ASSERT_TRUE(x11().wait_mapped(*window, 10s));
    ASSERT_TRUE((*bus)->wait_for_name("com.quorlaneworks.brivan.desktop.SingleInstance", 30s))
        << "the program never reached its bus";

    (*bus)->kill();
    std::this_thread::sleep_for(10s);
    ASSERT_TRUE(run->running()) << "the program ended with its bus";
    // A close request hides the window: the program's loop still answers.
    ASSERT_TRUE(x11().request_close(*window));
    EXPECT_TRUE(x11().wait_unmapped(*window, 10s)) << "the window does not answer";
    ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
    auto status = run->wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->code, 0) << status->describe();
}

// A panel that restarts ends its watcher and starts another, which may take the watcher's
// name before it serves its object (a registration made at once then fails): the icon comes
// back all the same, each time, with its menu.
TEST_F(StartupSessionsTest, TheTrayIconComesBackWhenThePanelRestarts) {
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(watcher().wait_for_item(kStartTimeout)) << "no tray icon";
    for (auto object_late : {1500ms, 0ms, 1500ms}) {
        SCOPED_TRACE("the object served " + std::to_string(object_late.count()) +
                     " ms after the name");
        StatusNotifierWatcherDouble* again = restart_watcher(object_late);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->wait_for_item(10s)) << "the icon did not come back";
        auto menu = open_tray_menu();
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->find("Quit Brivan"));
    }
    EXPECT_TRUE(run->running());
}

TEST_F(StartupSessionsTest, AnEmptyAppImageVariableCountsAsUnset) {
    ProgramOptions options;
    options.home = m_home.path();
    options.env.push_back({"APPIMAGE", ""});
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    auto entry = read_file(autostart_entry(m_home.path()));
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find("\nExec=" + e2e_program().string() + " --hidden\n"), std::string::npos)
        << *entry;
}

// The start page after a first load without the service: loaded again when the window is
// shown from the tray, but only when the load failed for lack of network.
struct UnreachableCase {
    const char* what;
    bool service_down;  // else it answers 503 first
    bool loaded_again;
};

class UnreachableStartTest : public StartupSessionsTest,
                             public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableStartTest, OpenBrivanLoadsTheStartPageOnlyAfterANetworkFailure) {
    const UnreachableCase& c = GetParam();
    if (c.service_down)
        stop_fixture_service();
    else
        fixture().set_route(HttpsFixture::kStartPath, HttpResponse::status_only(503));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    ASSERT_TRUE(x11().wait_mapped(*window, 10s));
    if (!c.service_down) {
        ASSERT_TRUE(fixture().wait_for_path("/", kStartTimeout, "source=app"));
    }
    // Time for the engine to give up on the first load; it fails at once on a closed port.
    std::this_thread::sleep_for(2s);

    HttpsFixture* service = c.service_down ? restart_fixture_service() : &fixture();
    ASSERT_NE(service, nullptr);
    service->clear_records();
    service->set_route(HttpsFixture::kStartPath, HttpResponse::html(HttpsFixture::start_page()));
    auto menu = open_tray_menu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->click("Open Brivan"));
    if (c.loaded_again) {
        EXPECT_TRUE(wait_for_start_page()) << "the start page was not loaded again";
    } else {
        // The service answered; its error page stands, and showing the window loads nothing.
        std::this_thread::sleep_for(2s);
        EXPECT_FALSE(service->wait_for_path("/", 1s, "source=app"));
    }
    EXPECT_TRUE(run->running());
}

INSTANTIATE_TEST_SUITE_P(Starts, UnreachableStartTest,
                         ::testing::Values(UnreachableCase{"down", true, true},
                                           UnreachableCase{"error_status", false, false}),
                         [](const auto& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace testsupport
