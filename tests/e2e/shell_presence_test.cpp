// The main window's presence and the tray menu's own entries: closing the window only hides
// it, "Open Brivan" brings it back, and "Open at login" toggles the login entry.
#include <gtest/gtest.h>

#include <fstream>

#include "support/brivan_paths.hpp"
#include "support/e2e_test.hpp"
#include "support/temp_dir.hpp"
#include "support/tray_menu_client.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

class ShellPresenceTest : public E2eTest {
protected:
    // The check mark of "Open at login" as the panel sees it, once it equals `expected`.
    bool login_mark_becomes(TrayMenuClient& menu, int expected) {
        return wait_until(
            [&] {
                auto entry = menu.find("Open at login");
                return entry && entry->toggle_state == expected;
            },
            10s);
    }
};

TEST_F(ShellPresenceTest, ClosingTheWindowHidesItAndTheTrayBringsItBack) {
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    ASSERT_TRUE(x11().wait_mapped(*window, 10s));

    ASSERT_TRUE(x11().request_close(*window));
    EXPECT_TRUE(x11().wait_unmapped(*window, 10s));

    // The tray menu answers from the program's main loop after the close was handled, and the
    // window it shows again comes later still: a program that the close ended would do neither.
    auto menu = open_tray_menu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(run->running()) << "closing the window does not end the program";
    ASSERT_TRUE(menu->click("Open Brivan"));
    auto shown = wait_for_main_window(*run, 10s);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(x11().wait_mapped(*shown, 10s));
    EXPECT_TRUE(run->running()) << "closing the window does not end the program";
}

TEST_F(ShellPresenceTest, OpenAtLoginTogglesTheEntryAndItsMarkFollows) {
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    auto menu = open_tray_menu();
    ASSERT_TRUE(menu);
    const auto entry = autostart_entry(run->home());
    // The first run turned start at login on.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(entry); }, 10s));

    ASSERT_TRUE(menu->click("Open at login"));
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(entry); }, 10s));
    EXPECT_TRUE(login_mark_becomes(*menu, 0));

    ASSERT_TRUE(menu->click("Open at login"));
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(entry); }, 10s));
    EXPECT_TRUE(login_mark_becomes(*menu, 1));
}

TEST_F(ShellPresenceTest, WhenTheEntryCannotBeWrittenTheMarkStaysClear) {
    TempDir home("brivan-presence-home");
    // A file where the autostart folder should be: the entry can never be written.
    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream(home.path() / ".config" / "autostart") << "not a folder";
    ProgramOptions options;
    options.home = home.path();
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    auto menu = open_tray_menu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->click("Open at login"));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(login_mark_becomes(*menu, 0));
    // Once for the first run, once for the choice in the tray, each with its reason.
    const std::string warning = "start at login was not turned on: cannot create ";
    EXPECT_TRUE(wait_until(
        [&] {
            const std::string text = run->standard_error();
            const auto first = text.find(warning);
            return first != std::string::npos &&
                   text.find(warning, first + warning.size()) != std::string::npos;
        },
        5s))
        << run->standard_error();
}

}  // namespace
}  // namespace testsupport
