// "Open at login" as a new user sees it: the first run turns start at login on after the tray
// menu exists, and the item's check mark must still tell the truth, on that run and later ones.
#include <gtest/gtest.h>

#include <fstream>

#include "support/brivan_paths.hpp"
#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tray_menu_client.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

class ShellFirstRunTest : public E2eTest {
protected:
    struct Started {
        ProgramRun* run = nullptr;
        std::unique_ptr<TrayMenuClient> menu;
    };

    // Starts the program in `home` and opens its tray menu once set-up has finished (the
    // start page loads only after it). A null menu, with a test failure, otherwise.
    Started start_and_open_menu(const std::filesystem::path& home) {
        ProgramOptions options;
        options.home = home;
        Started started;
        started.run = start(options);
        if (!started.run)
            return started;
        if (!wait_for_start_page()) {
            ADD_FAILURE() << "the start page did not load";
            return started;
        }
        started.menu = open_tray_menu();
        return started;
    }

    // The check mark of "Open at login" as the panel reads it now: 1 checked, 0 clear.
    std::optional<std::int32_t> login_mark(TrayMenuClient& menu) {
        auto entry = menu.find("Open at login");
        if (!entry)
            return std::nullopt;
        return entry->toggle_state;
    }

    bool login_mark_becomes(TrayMenuClient& menu, std::int32_t expected) {
        return wait_until([&] { return login_mark(menu) == expected; }, 10s);
    }
};

TEST_F(ShellFirstRunTest, TheFirstRunShowsStartAtLoginOnAndOneChoiceTurnsItOff) {
    TempDir home("brivan-first-run-home");
    auto [run, menu] = start_and_open_menu(home.path());
    ASSERT_TRUE(menu);
    const auto entry = autostart_entry(home.path());
    ASSERT_TRUE(std::filesystem::exists(entry)) << "the first run turns start at login on";
    EXPECT_EQ(read_file(login_marker(home.path())), "1");
    EXPECT_TRUE(login_mark_becomes(*menu, 1)) << "the mark says what the first run did";

    // One choice is enough to undo what the first run did, and the mark follows.
    ASSERT_TRUE(menu->click("Open at login"));
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(entry); }, 10s));
    EXPECT_TRUE(login_mark_becomes(*menu, 0));
}

TEST_F(ShellFirstRunTest, ALaterStartShowsTheEntryItFinds) {
    TempDir home("brivan-first-run-home");
    auto first = start_and_open_menu(home.path());
    ASSERT_TRUE(first.menu);
    ASSERT_TRUE(std::filesystem::exists(autostart_entry(home.path())));
    first.run->terminate();
    ASSERT_TRUE(watcher().wait_until_no_items(10s));

    // The marker says the first run is over; the entry it wrote is still there.
    auto [second_run, menu] = start_and_open_menu(home.path());
    ASSERT_TRUE(menu);
    ASSERT_TRUE(std::filesystem::exists(autostart_entry(home.path())));
    EXPECT_TRUE(login_mark_becomes(*menu, 1));
}

TEST_F(ShellFirstRunTest, AFirstRunThatCannotWriteTheEntryShowsItOff) {
    TempDir home("brivan-first-run-home");
    // A file where the autostart folder should be: the entry can never be written.
    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream(home.path() / ".config" / "autostart") << "not a folder";
    auto [run, menu] = start_and_open_menu(home.path());
    ASSERT_TRUE(menu);
    ASSERT_EQ(read_file(login_marker(home.path())), "1") << "set-up has finished its first run";
    EXPECT_EQ(login_mark(*menu), 0);
    // The user is told why the entry is missing, with the reason.
    EXPECT_TRUE(run->wait_for_standard_error(
        "start at login was not turned on: cannot create " + (home.path() / ".config").string(),
        5s))
        << run->standard_error();
}

}  // namespace
}  // namespace testsupport
