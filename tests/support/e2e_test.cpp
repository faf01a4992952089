/*
 * Builds each end-to-end test's session out of doubles that this fixture owns. SetUp brings up the
 * HTTPS fixture, the status-notifier watcher and the X11 window reader, in that order. The helpers
 * start further doubles, restart existing ones, or start runs of the program, and each returns a
 * borrowed pointer to the new object. TearDown stops every run still going, prints its output if
 * the test failed, and then releases everything.
 */
#include "support/e2e_test.hpp"

#include <iostream>

namespace testsupport {

void E2eTest::SetUp() {
    auto fixture = HttpsFixture::create();
    // ASSERT_TRUE returns from SetUp on failure, so the members for the later steps stay null.
    ASSERT_TRUE(fixture) << fixture.error().message;
    m_fixture = std::move(*fixture);
    auto watcher = StatusNotifierWatcherDouble::create();
    ASSERT_TRUE(watcher) << watcher.error().message;
    m_watcher = std::move(*watcher);
    auto x11 = X11Windows::open();
    ASSERT_TRUE(x11) << x11.error().message;
    m_x11 = std::move(*x11);
}

void E2eTest::TearDown() {
    // Runs are visited in the order they were started.
    for (auto& run : m_runs) {
        if (run->running())
            run->terminate();
        // What the program said is the first thing to read when a test fails.
        if (HasFailure()) {
            std::cerr << "---- standard output of " << run->pid() << " ----\n"
                      << run->standard_output() << "---- standard error of " << run->pid()
                      << " ----\n"
                      << run->standard_error() << "----\n";
        }
    }
    // Runs are released before any double. The fixture, created first in SetUp, is released last.
    m_runs.clear();
    m_notifications.reset();
    m_launcher.reset();
    m_x11.reset();
    m_watcher.reset();
    m_fixture.reset();
}

std::unique_ptr<TrayMenuClient> E2eTest::open_tray_menu() {
    // A null item means nothing registered before kStartTimeout.
    auto item = m_watcher->wait_for_item(kStartTimeout);
    EXPECT_TRUE(item) << "no tray item registered with the watcher";
    if (!item)
        return nullptr;
    auto client = TrayMenuClient::connect(*item);
    EXPECT_TRUE(client) << client.error().message;
    if (!client)
        return nullptr;
    // Waits up to 30 s for at least seven entries. A timeout only records a failure; the connected
    // client is still returned.
    auto entries = (*client)->wait_for_entries(
        [](const std::vector<TrayMenuEntry>& listed) { return listed.size() >= 7; },
        std::chrono::seconds(30));
    EXPECT_TRUE(entries) << entries.error().message;
    return std::move(*client);
}

NotificationServerDouble* E2eTest::start_notification_server(
    std::vector<std::string> capabilities) {
    // One server owns the name at a time: the one before goes first.
    m_notifications.reset();
    auto server = NotificationServerDouble::create(NotificationServerDouble::Answers::yes,
                                                   std::move(capabilities));
    EXPECT_TRUE(server) << server.error().message;
    if (!server)
        return nullptr;
    m_notifications = std::move(*server);
    return m_notifications.get();
}

UnityLauncherDouble* E2eTest::start_launcher() {
    auto launcher = UnityLauncherDouble::create();
    EXPECT_TRUE(launcher) << launcher.error().message;
    if (!launcher)
        return nullptr;
    m_launcher = std::move(*launcher);
    return m_launcher.get();
}

StatusNotifierWatcherDouble* E2eTest::restart_watcher(std::chrono::milliseconds export_late) {
    // The old watcher goes before the new one is created, so the new one is not competing with it.
    m_watcher.reset();
    auto watcher = StatusNotifierWatcherDouble::create(export_late);
    if (!watcher) {
        ADD_FAILURE() << watcher.error().message;
        return nullptr;
    }
    m_watcher = std::move(*watcher);
    return m_watcher.get();
}

HttpsFixture* E2eTest::restart_fixture_service() {
    // The fixture is released first because the new one binds the same configured port, and that
    // bind would fail while the old server still listened there.
    m_fixture.reset();
    auto fixture = HttpsFixture::create();
    if (!fixture) {
        ADD_FAILURE() << fixture.error().message;
        return nullptr;
    }
    m_fixture = std::move(*fixture);
    return m_fixture.get();
}

ProgramRun* E2eTest::start(ProgramOptions options) {
    // Records are cleared before the program starts, so later waits only see what arrives from
    // this point on.
    if (m_fixture)
        m_fixture->clear_records();
    auto run = ProgramRun::start(std::move(options));
    if (!run) {
        ADD_FAILURE() << run.error().message;
        return nullptr;
    }
    // The pointer stays valid until TearDown. The vector holds unique_ptrs, so when it grows only
    // the pointers move, not the runs.
    m_runs.push_back(std::move(*run));
    return m_runs.back().get();
}

std::optional<nlohmann::json> E2eTest::wait_for_start_page(std::chrono::milliseconds timeout) {
    return m_fixture->wait_for_start_page_load(timeout);
}

std::optional<XWindowId> E2eTest::wait_for_main_window(const ProgramRun& run,
                                                       std::chrono::milliseconds timeout) {
    // A window matches only with this title and the run's process id.
    return m_x11->wait_for(kMainWindowTitle, run.pid(), timeout);
}

}  // namespace testsupport
