// Starting the program: the first run's files, the main window, the start page, the tray
// and its menu, a start without a display, and the way out through the tray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/brivan_paths.hpp"
#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/test_settings.hpp"
#include "support/tray_menu_client.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

// Splits the text at each newline with std::getline, which drops the newline itself. A last line
// without a newline is still kept, and an empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Returns the first line that begins with "Exec=", key included, so one comparison checks the
// command and its arguments together. An entry with no such line gives an empty string, which
// fails that comparison.
std::string exec_line(const std::string& entry) {
    for (const auto& line : lines_of(entry)) {
        if (line.starts_with("Exec="))
            return line;
    }
    return "";
}

// Adds nothing to E2eTest; it only gives these tests their own suite name.
class StartupTest : public E2eTest {};

// A stop during start-up: the program exits by itself, with a failure status.
void expect_failed_stop(ProgramRun& run) {
    // Waits up to 30 seconds; an empty status means the program had not ended by then. The message
    // treats a status without a code as a stop that was not orderly, so that case fails before the
    // nonzero check.
    auto status = run.wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(status->code.has_value()) << "an orderly stop, not " << status->describe();
    EXPECT_NE(status->code, 0);
}

TEST_F(StartupTest, FirstStartOpensTheStartPageAndTurnsOnStartAtLogin) {
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);

    // Waiting on path "/" with the query source=app ties the request to the program's own start
    // URL. The href the page then reports must be that same URL on the test origin.
    auto request = fixture().wait_for_path("/", kStartTimeout, "source=app");
    ASSERT_TRUE(request) << "the start URL was never requested";
    EXPECT_EQ(request->method, "GET");
    auto load = wait_for_start_page();
    ASSERT_TRUE(load) << "the start page never reported its load";
    EXPECT_EQ((*load)["href"], test_origin() + "/?source=app");

    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
    auto geometry = x11().geometry(*window);
    ASSERT_TRUE(geometry);
    // The window of this run must come up at 1280 by 820.
    EXPECT_EQ(geometry->width, 1280u);
    EXPECT_EQ(geometry->height, 820u);

    // The marker is written by set-up, which ends before the page can load.
    const auto home = run->home();
    // The marker must hold exactly "1". Since read_file returns an optional, a missing marker
    // fails here too.
    EXPECT_EQ(read_file(login_marker(home)), "1");
    auto entry = read_file(autostart_entry(home));
    ASSERT_TRUE(entry) << "no login entry at " << autostart_entry(home);
    // The login entry must start the same binary with --hidden as its only argument.
    EXPECT_EQ(exec_line(*entry), "Exec=" + e2e_program().string() + " --hidden") << *entry;
    EXPECT_EQ(lines_of(*entry).front(), "[Desktop Entry]");
    EXPECT_TRUE(run->running());
}

// Which arguments hide the window: exactly "--hidden", anywhere among them.
struct HiddenCase {
    // Arguments given to the program, after its name.
    std::vector<std::string> args;
    // Whether the window must stay unmapped.
    bool hidden;
};

class HiddenStartTest : public E2eTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenStartTest, TheWindowIsShownOnlyWithoutTheSwitch) {
    ProgramOptions options;
    options.args = GetParam().args;
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page()) << "the page loads also in a hidden window";

    if (!GetParam().hidden) {
        auto window = wait_for_main_window(*run);
        ASSERT_TRUE(window);
        EXPECT_TRUE(x11().wait_mapped(*window, 10s));
        return;
    }
    // GTK makes no X window for a window that was never shown, so a hidden main window is
    // seen as none, or as one not mapped. "Open Brivan" then shows the window that exists.
    std::this_thread::sleep_for(500ms);
    // Every window with the main title and this pid must be unmapped; finding none also passes.
    for (XWindowId window : x11().find(kMainWindowTitle, run->pid()))
        EXPECT_FALSE(x11().is_mapped(window));
    auto item = watcher().wait_for_item(kStartTimeout);
    ASSERT_TRUE(item);
    auto client = TrayMenuClient::connect(*item);
    ASSERT_TRUE(client) << client.error().message;
    // Waits for all seven entries that the last test lists, so the click looks for "Open Brivan"
    // only once the menu is full.
    ASSERT_TRUE((*client)->wait_for_entries(
        [](const std::vector<TrayMenuEntry>& entries) { return entries.size() >= 7; }, 30s));
    ASSERT_TRUE((*client)->click("Open Brivan"));
    auto window = wait_for_main_window(*run, 30s);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
    // Counts each request the fixture saw for path "/", whatever its query. One means the load at
    // start is the only load.
    const auto requests = fixture().requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const HttpRequest& request) { return request.path == "/"; }),
              1)
        << "showing the window does not load the page again";
}

// The last two cases show that only the whole argument counts: "--hidden=1" and "-hidden" leave
// the window shown.
INSTANTIATE_TEST_SUITE_P(Switches, HiddenStartTest,
                         ::testing::Values(HiddenCase{{"--hidden"}, true},
                                           HiddenCase{{"--verbose", "--hidden"}, true},
                                           HiddenCase{{"--hidden=1"}, false},
                                           HiddenCase{{"-hidden"}, false}));

TEST_F(StartupTest, WithoutADisplayItStopsBeforeWritingAnything) {
    ProgramOptions options;
    // With DisplayMode::none, the program starts without the display that the test itself runs
    // under.
    options.display = DisplayMode::none;
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);

    expect_failed_stop(*run);
    // The second text contains the first, so checking both separates a missing message from a
    // wrong reason after the colon.
    EXPECT_TRUE(run->wait_for_standard_error("Failed to initialize gtk backend!", 5s))
        << run->standard_error();
    EXPECT_TRUE(
        run->wait_for_standard_error("Failed to initialize gtk backend!: no display was set", 5s))
        << run->standard_error();
    // No files under the home and no requests at all: the display check comes before the first
    // run's files and before any page load.
    EXPECT_EQ(files_below(run->home()), std::vector<std::string>{}) << "no file written";
    EXPECT_TRUE(fixture().requests().empty());
}

TEST_F(StartupTest, ADisplayThatCannotBeOpenedIsNamedEvenWhenAnotherIsSet) {
    // No X server of this machine's test runs has this number (xvfb-run counts up from 99).
    const std::string display = ":4321";
    ProgramOptions options;
    options.args = {"--display", display};
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);

    expect_failed_stop(*run);
    // The display named in the error must be the one given by --display, ending the line, even
    // though a working display is also set.
    EXPECT_TRUE(run->wait_for_standard_error(
        "Failed to initialize gtk backend!: cannot open display: " + display + "\n", 5s))
        << run->standard_error();
}

TEST_F(StartupTest, ADisplayNamedOnlyOnTheCommandLineIsOpened) {
    // The test's own display is given to the program only as an argument.
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "the test runs under a display";
    ProgramOptions options;
    options.display = DisplayMode::none;
    options.args = {"--display", display};
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window) << run->standard_error();
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
}

TEST_F(StartupTest, ALaterStartLeavesARemovedLoginEntryRemoved) {
    // Both runs share this home, so the second run sees the marker the first one left.
    TempDir home("brivan-home");
    ProgramOptions options;
    options.home = home.path();

    ProgramRun* first = start(options);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    ASSERT_TRUE(std::filesystem::exists(autostart_entry(home.path())));
    // The first run ends before the entry is removed, so it cannot write the entry again.
    first->terminate();

    // The user turned start at login off; the marker says the first run is over.
    std::filesystem::remove(autostart_entry(home.path()));
    ProgramRun* second = start(options);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    // The later start must not write the entry back, and the marker must still be "1".
    EXPECT_FALSE(std::filesystem::exists(autostart_entry(home.path())));
    EXPECT_EQ(read_file(login_marker(home.path())), "1");
}

TEST_F(StartupTest, TheTrayRegistersWithItsSevenEntriesAndQuitEndsWithStatusZero) {
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);

    auto item = watcher().wait_for_item(kStartTimeout);
    ASSERT_TRUE(item) << "no tray item registered with the watcher";
    // The item is expected under the Ayatana notification-item object path.
    EXPECT_TRUE(item->object_path.starts_with("/org/ayatana/NotificationItem/"))
        << item->object_path;
    auto client = TrayMenuClient::connect(*item);
    ASSERT_TRUE(client) << client.error().message;
    auto entries = (*client)->wait_for_entries(
        [](const std::vector<TrayMenuEntry>& listed) { return listed.size() >= 7; }, 30s);
    ASSERT_TRUE(entries) << entries.error().message;
    // The wait accepts seven or more entries, so this exact count is what catches an extra entry.
    ASSERT_EQ(entries->size(), 7u);

    struct Expected {
        const char* label;  // null for a separator
        bool enabled;
    };
    // Entries are matched by position, nulls standing for separators. "Restart to update" is the
    // only one expected disabled.
    const Expected expected[] = {{"Open Brivan", true},        {nullptr, true},
                                 {"Open at login", true},      {"Check for updates", true},
                                 {"Restart to update", false}, {nullptr, true},
                                 {"Quit Brivan", true}};
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const TrayMenuEntry& entry = (*entries)[i];
        // Counts entries from 1 in failure messages.
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        if (!expected[i].label) {
            EXPECT_TRUE(entry.is_separator());
            continue;
        }
        EXPECT_FALSE(entry.is_separator());
        EXPECT_EQ(entry.label, expected[i].label);
        EXPECT_EQ(entry.enabled, expected[i].enabled);
    }
    // A new user: the first run has turned start at login on, and the mark says so.
    EXPECT_EQ((*entries)[2].toggle_type, "checkmark");
    // A toggle state of 1 means the mark is set.
    EXPECT_EQ((*entries)[2].toggle_state, 1);

    ASSERT_TRUE((*client)->click("Quit Brivan"));
    auto status = run->wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->code, 0) << status->describe();
    // After the exit, the item must leave the watcher within 10 seconds.
    EXPECT_TRUE(watcher().wait_until_no_items(10s)) << "the tray icon is gone";
}

}  // namespace
}  // namespace testsupport
