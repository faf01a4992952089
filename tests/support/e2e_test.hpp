// The base of the end-to-end tests: a desktop session made of test doubles around the real
// program. SetUp starts the HTTPS fixture service on the test port (the program's service
// origin) and a status-notifier watcher (so the tray registers, as under a panel);
// TearDown ends every program the test started.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/https_fixture.hpp"
#include "support/notification_server_double.hpp"
#include "support/program_run.hpp"
#include "support/status_notifier_watcher_double.hpp"
#include "support/tray_menu_client.hpp"
#include "support/unity_launcher_double.hpp"
#include "support/x11_windows.hpp"

namespace testsupport {

// Generous: a cold web engine under a loaded CI machine is slow, and a wait that passes
// returns at once.
inline constexpr std::chrono::milliseconds kStartTimeout = std::chrono::seconds(60);
inline constexpr const char* kMainWindowTitle = "Brivan";

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program (the test configuration unless options say otherwise) after
    // forgetting what the fixture recorded so far. Null, with a test failure, when it cannot
    // start.
    ProgramRun* start(ProgramOptions options = {});
    // The start page's load report ({"event": "load", "href": ...}) of the current run.
    std::optional<nlohmann::json> wait_for_start_page(
        std::chrono::milliseconds timeout = kStartTimeout);
    // The program's main window: titled "Brivan" and owned by the run's process.
    std::optional<XWindowId> wait_for_main_window(
        const ProgramRun& run, std::chrono::milliseconds timeout = kStartTimeout);

    // A notification server and a launcher on the session bus, for the tests that read what
    // reaches them; owned by the test. Null, with a test failure, when one cannot start. A
    // server started again replaces the one before; `capabilities` as the double's.
    NotificationServerDouble* start_notification_server(std::vector<std::string> capabilities = {
                                                            "body"});
    UnityLauncherDouble* start_launcher();

    // The tray item's menu as a panel reads it, once its seven entries are there. Null, with
    // a test failure, when no item registers.
    std::unique_ptr<TrayMenuClient> open_tray_menu();

    // Takes the fixture service down (its port refuses connections, as a service out of reach
    // does) and brings a fresh one up on the same port; null, with a test failure, when it
    // cannot start.
    void stop_fixture_service() { m_fixture.reset(); }
    HttpsFixture* restart_fixture_service();

    // Ends the watcher and starts a new one that takes its name `export_late` before it serves
    // its object, as a panel that restarts does; null, with a test failure, when it cannot.
    StatusNotifierWatcherDouble* restart_watcher(std::chrono::milliseconds export_late);

    HttpsFixture& fixture() { return *m_fixture; }
    StatusNotifierWatcherDouble& watcher() { return *m_watcher; }
    X11Windows& x11() { return *m_x11; }

private:
    std::unique_ptr<HttpsFixture> m_fixture;
    std::unique_ptr<StatusNotifierWatcherDouble> m_watcher;
    std::unique_ptr<X11Windows> m_x11;
    std::unique_ptr<NotificationServerDouble> m_notifications;
    std::unique_ptr<UnityLauncherDouble> m_launcher;
    std::vector<std::unique_ptr<ProgramRun>> m_runs;
};

}  // namespace testsupport
