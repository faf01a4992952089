// The services as the framework initialises them, on a bare application object: what each
// puts into the application's state, and what its initialisation refuses. The bus parts run
// on the test's private session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/app.hpp"
#include "common/scoped_env.hpp"
#include "services/autostart.hpp"
#include "services/notification.hpp"
#include "services/opener.hpp"
#include "services/single_instance.hpp"
#include "services/single_instance_bus.hpp"
#include "services/updater_service.hpp"
#include "services/window_state.hpp"
#include "support/notification_server_double.hpp"
#include "support/bare_app.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "updater/settings.hpp"

namespace platform::services {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

using testsupport::bare_app;
using testsupport::bare_launch;

TEST(UpdaterService, KeepsTheSettingsItReadAndRefusesAnInsecureEndpoint) {
    // A bare application built around the identifier, which has no services initialised.
    App app = bare_app("org.example.Updater");
    UpdaterService service;
    Json insecure = {{"endpoints", {"http://example.com/latest.json"}}, {"pubkey", "a2V5"}};
    auto refused = service.initialize(app, insecure);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "The configured updater endpoint must use a secure protocol like `https`.");
    // A refused initialisation stores no updater config in the state.
    EXPECT_EQ(app.state().try_get<updater::UpdaterConfig>(), nullptr);

    Json secure = {{"endpoints", {"https://example.com/latest.json"}}, {"pubkey", "a2V5"}};
    // The same service object initialises successfully after a refusal, so the failed attempt left
    // nothing that blocks a second one.
    ASSERT_TRUE(service.initialize(app, secure));
    auto* config = app.state().try_get<updater::UpdaterConfig>();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->pubkey, "a2V5");
    EXPECT_EQ(config->endpoints.size(), 1u);
}

TEST(UpdaterService, RemovesWhatAKilledInstallLeftBesideTheInstalledFile) {
    testsupport::TempDir root("updater-service");
    const std::filesystem::path apps = root / "apps";
    std::filesystem::create_directories(apps / "app-update-Ab12Cd");
    // The test expects this folder, which holds current_app.AppImage, to survive, while the other
    // update folder is removed.
    std::filesystem::create_directories(apps / "app-update-Kept01");
    std::ofstream(apps / "Brivan.AppImage") << "program";
    std::ofstream(apps / "app-update-Ab12Cd" / "new.AppImage") << "part of a program";
    std::ofstream(apps / "app-update-Kept01" / "current_app.AppImage") << "a program";

    auto launch = bare_launch();
    // installed_file tells the service which folder to clean: the one beside the installed file.
    launch.installed_file = (apps / "Brivan.AppImage").string();
    App app = bare_app("org.example.Updater", launch);
    UpdaterService service;
    Json secure = {{"endpoints", {"https://example.com/latest.json"}}, {"pubkey", "a2V5"}};
    ASSERT_TRUE(service.initialize(app, secure));
    EXPECT_FALSE(std::filesystem::exists(apps / "app-update-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(apps / "app-update-Kept01" / "current_app.AppImage"));
    EXPECT_TRUE(std::filesystem::exists(apps / "Brivan.AppImage"));
}

TEST(AutostartService, TheEntryStartsTheAppImageWhenThereIsOne) {
    testsupport::TempDir home;
    // HOME points at a temporary folder for this scope only, so the autostart entry is written
    // there and HOME is restored afterwards.
    const unit_test::ScopedEnv home_env("HOME", home.path().string());

    // As the launch environment captures it when APPIMAGE is set.
    auto launch = bare_launch();
    launch.appimage = "/home/ann/My Apps/Brivan.AppImage";
    launch.installed_file = *launch.appimage;
    App app = bare_app("org.example.Autostart", launch);
    // "--hidden" is the argument the entry must pass on start.
    AutostartService service({"--hidden"});
    ASSERT_TRUE(service.initialize(app, nullptr));
    ASSERT_TRUE(app.state().get<Autostart>().enable());
    std::ifstream entry(home / ".config" / "autostart" / "Brivan.desktop");
    std::ostringstream content;
    content << entry.rdbuf();
    // The AppImage path contains a space, so it is quoted in the Exec line, while the argument
    // follows unquoted.
    EXPECT_NE(content.str().find("\nExec=\"/home/ann/My Apps/Brivan.AppImage\" --hidden\n"),
              std::string::npos)
        << content.str();
}

TEST(NotificationAndOpenerServices, PutTheirObjectsIntoTheState) {
    App app = bare_app("org.example.Objects");
    NotificationService notifications;
    OpenerService opener;
    ASSERT_TRUE(notifications.initialize(app, nullptr));
    ASSERT_TRUE(opener.initialize(app, nullptr));
    ASSERT_NE(app.state().try_get<Notifier>(), nullptr);
    // The notifier stores a non-empty executable name at initialisation.
    EXPECT_FALSE(app.state().get<Notifier>().executable_name().empty());
    EXPECT_NE(app.state().try_get<Opener>(), nullptr);
    // The notification script's placeholder is filled in; the page must never see it.
    ASSERT_TRUE(notifications.page_script());
    EXPECT_EQ(notifications.page_script()->find("__TEMPLATE_windows__"), std::string::npos);
    EXPECT_TRUE(opener.page_script());
}

TEST(NotificationService, EveryNotificationGoesThroughTheApplicationsNotifier) {
    auto server = testsupport::NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    // The name is the notifier's, read once when the service started, not the executable's
    // read again for each notification.
    App app = bare_app("org.example.Notifications");
    // No NotificationService is initialised, so this hand-made Notifier is the only name the calls
    // can use.
    ASSERT_TRUE(app.state().manage(Notifier("brivan-desktop")));
    show_desktop_notification(app, "First", "one");
    show_desktop_notification(app, "Second", "two");
    auto calls = (*server)->wait_for_calls(2, 10s);
    ASSERT_TRUE(calls);
    for (const auto& call : *calls) {
        // Both the application name and the icon come from the notifier's name.
        EXPECT_EQ(call.app_name, "brivan-desktop");
        EXPECT_EQ(call.app_icon, "brivan-desktop");
    }
}

TEST(WindowStateService, ReadsTheFileOfItsIdentifierOnce) {
    testsupport::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto folder = config / "org.example.WindowState";
    std::filesystem::create_directories(folder);
    SavedWindowState saved;
    saved.width = 900;
    saved.height = 600;
    saved.x = 12;
    std::ofstream(folder / ".window-state.json") << serialize_window_state({{"main", saved}});

    App app = bare_app("org.example.WindowState");
    WindowStateService service(WINDOW_STATE_FLAGS);
    ASSERT_TRUE(service.initialize(app, nullptr));
    ::unsetenv("XDG_CONFIG_HOME");
    auto* memory = app.state().try_get<WindowStateMemory>();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->saved("main"), saved);
    EXPECT_EQ(memory->file(), folder / ".window-state.json");
}

TEST(SingleInstanceService, HoldsTheNameUntilTheRelaunchGivesItBack) {
    const std::string identifier = "org.example.Relaunch";
    const std::string bus_name = single_instance_bus_name(identifier);
    App app = bare_app(identifier);
    // No hand-over callback is given; the test only checks when the name is held.
    SingleInstanceService service(nullptr);
    ASSERT_TRUE(service.initialize(app, nullptr));
    ASSERT_TRUE(testsupport::wait_for_bus_name_owner(bus_name, 5s));

    // The relaunched process starts right after this hook; it must find the name free.
    service.before_relaunch(app);
    EXPECT_TRUE(testsupport::wait_for_bus_name_released(bus_name, 5s));
    // The exit event still arrives after the name was given back, as it does in a relaunch.
    service.on_loop_event(app, LoopEvent::exit);
}

}  // namespace
}  // namespace platform::services
