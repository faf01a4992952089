// One instance per session: a second launch hands over to the running one and ends at once;
// without a session bus each launch is a full instance.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_test.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public E2eTest, public ::testing::WithParamInterface<bool> {
protected:
    bool started_hidden() const { return GetParam(); }
};

TEST_P(SingleInstanceTest, ASecondLaunchRaisesTheFirstWindowAndEndsWithStatusZero) {
    TempDir home("brivan-home");
    ProgramOptions first_options;
    first_options.home = home.path();
    if (started_hidden())
        first_options.args = {"--hidden"};
    ProgramRun* first = start(first_options);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    ASSERT_TRUE(watcher().wait_for_item(kStartTimeout)) << "the first instance's tray";
    if (started_hidden()) {
        for (XWindowId window : x11().find(kMainWindowTitle, first->pid()))
            EXPECT_FALSE(x11().is_mapped(window));
    }

    ProgramOptions second_options;
    second_options.home = home.path();
    second_options.args = {"--hidden"};
    ProgramRun* second = start(second_options);
    ASSERT_NE(second, nullptr);
    auto status = second->wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->code, 0) << status->describe();

    // The second process ended before its set-up: no window, no tray item, no page load.
    EXPECT_TRUE(x11().find(kMainWindowTitle, second->pid()).empty());
    std::set<std::string> tray_owners;
    for (const auto& registration : watcher().registrations())
        tray_owners.insert(registration.bus_name);
    EXPECT_EQ(tray_owners.size(), 1u);
    for (const auto& request : fixture().requests())
        EXPECT_NE(request.path, "/") << "the second launch requested the start page";

    // The first one's window is shown and focused, whatever the second's arguments.
    auto window = wait_for_main_window(*first, 30s);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
    EXPECT_TRUE(x11().wait_focused(*window, 10s));
    EXPECT_TRUE(first->running());
}

INSTANTIATE_TEST_SUITE_P(FirstStart, SingleInstanceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Hidden" : "Shown";
                         });

class NoBusTest : public E2eTest {};

TEST_F(NoBusTest, WithoutASessionBusASecondLaunchIsAFullInstance) {
    TempDir home("brivan-home");
    ProgramOptions options;
    options.home = home.path();
    // An address that leads nowhere; unsetting it would let D-Bus start a bus of its own
    // for the display.
    options.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
                   {"NO_AT_BRIDGE", "1"}};

    ProgramRun* first = start(options);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    ASSERT_TRUE(wait_for_main_window(*first));

    ProgramRun* second = start(options);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(wait_for_start_page()) << "the second instance loads its own page";
    auto window = wait_for_main_window(*second);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
    EXPECT_TRUE(first->running());
    EXPECT_TRUE(second->running());
}

}  // namespace
}  // namespace testsupport
