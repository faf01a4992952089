// The services' session-bus forms against a real bus (the test runs under dbus-run-session)
// and the harness's test doubles.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/notify_call.hpp"
#include "services/single_instance_bus.hpp"
#include "services/single_instance_guard.hpp"
#include "support/notification_server_double.hpp"
#include "support/session_bus.hpp"
#include "support/unanswering_bus_double.hpp"
#include "support/unity_launcher_double.hpp"
#include "support/wait.hpp"
#include "ui/launcher_badge.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNotifyArguments =
    "('brivan-desktop', uint32 0, 'brivan-desktop', 'Download complete', 'report.pdf', @as [], "
    "@a{sv} {}, -1)";

TEST(Notification, TheCallCarriesTheArgumentsOfTheInterface) {
    GVariant* parameters =
        notify_parameters(make_notify_call("brivan-desktop", "Download complete", "report.pdf"));
    g_variant_ref_sink(parameters);
    EXPECT_EQ(testsupport::print_variant(parameters), kNotifyArguments);
    g_variant_unref(parameters);
}

TEST(Notification, OneNotifyCallReachesTheServer) {
    auto server = testsupport::NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    send_notification(make_notify_call("brivan-desktop", "Download complete", "report.pdf"));
    auto calls = (*server)->wait_for_calls(1, 10s);
    ASSERT_TRUE(calls);
    EXPECT_EQ(calls->front().arguments, kNotifyArguments);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ((*server)->calls().size(), 1u);
}

TEST(SingleInstance, NamesComeFromTheIdentifier) {
    std::string bus_name = single_instance_bus_name("com.quorlaneworks.brivan.desktop");
    EXPECT_EQ(bus_name, "com.quorlaneworks.brivan.desktop.SingleInstance");
    EXPECT_EQ(single_instance_object_path(bus_name),
              "/com/quorlaneworks/brivan/desktop/SingleInstance");
    EXPECT_EQ(single_instance_object_path("org.my-app.x"), "/org/my_app/x");
}

TEST(SingleInstance, TextThatIsNotUtf8IsRepaired) {
    EXPECT_EQ(to_valid_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(to_valid_utf8("a\xff"
                            "b"),
              "a\xef\xbf\xbd"
              "b");
}

struct HandOver {
    std::vector<std::string> argv;
    std::string cwd;
    std::thread::id thread;
};

TEST(SingleInstance, TheSecondLaunchHandsOverAndTheNameComesFreeAtRelease) {
    const std::string name = "org.example.GuardTest.SingleInstance";
    const std::string path = single_instance_object_path(name);
    std::mutex mutex;
    std::vector<HandOver> received;
    auto record = [&](std::vector<std::string> argv, std::string cwd) {
        // Slow on purpose: the caller must still be waiting for the reply afterwards.
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(mutex);
        received.push_back({std::move(argv), std::move(cwd), std::this_thread::get_id()});
    };

    auto [claim, guard] = SingleInstanceGuard::claim(name, path, record);
    ASSERT_EQ(claim, NameClaim::owned);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(testsupport::wait_for_bus_name_owner(name, 5s));

    auto [second_claim, second_guard] = SingleInstanceGuard::claim(name, path, nullptr);
    EXPECT_EQ(second_claim, NameClaim::taken);
    EXPECT_FALSE(second_guard);

    hand_over_to_running_instance(name, path, {"/usr/bin/brivan-desktop", "--x\xfe", "--hidden"},
                                  "/home/ann");
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), 1u) << "the reply comes after the callback";
        EXPECT_EQ(received[0].argv, (std::vector<std::string>{"/usr/bin/brivan-desktop",
                                                              "--x\xef\xbf\xbd", "--hidden"}));
        EXPECT_EQ(received[0].cwd, "/home/ann");
        EXPECT_NE(received[0].thread, std::this_thread::get_id());
    }

    guard->release();
    // The second claim did not queue for the name, so nobody holds it now.
    EXPECT_TRUE(testsupport::wait_for_bus_name_released(name, 5s));
    auto [again, again_guard] = SingleInstanceGuard::claim(name, path, nullptr);
    EXPECT_EQ(again, NameClaim::owned);
}

TEST(SingleInstance, WithoutASessionBusThereIsNoGuard) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = old ? old : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus-socket", 1);
    auto [claim, guard] = SingleInstanceGuard::claim("org.example.NoBus.SingleInstance",
                                                     "/org/example/NoBus/SingleInstance", nullptr);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    EXPECT_EQ(claim, NameClaim::unavailable);
    EXPECT_FALSE(guard);
}

TEST(SingleInstance, ABusThatNeverAnswersCountsAsNoBus) {
    using Silence = testsupport::UnansweringBusDouble::Silence;
    for (Silence silence : {Silence::request_name, Silence::total}) {
        auto bus = testsupport::UnansweringBusDouble::create(silence);
        ASSERT_TRUE(bus) << bus.error().message;
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::string saved = old ? old : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", (*bus)->address().c_str(), 1);
        auto [claim, guard] = SingleInstanceGuard::claim(
            "org.example.Silent.SingleInstance", "/org/example/Silent/SingleInstance", nullptr);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
        EXPECT_EQ(claim, NameClaim::unavailable);
        EXPECT_FALSE(guard);
        if (silence == Silence::request_name) {
            EXPECT_TRUE((*bus)->wait_for_request_name(1s));
        }
    }
}

// libunity sends its updates from the thread-default main context, which this test runs.
template <typename Predicate>
bool iterate_until(Predicate done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(LauncherBadge, CountsReachTheLauncherAsLibunityUpdates) {
    auto launcher = testsupport::UnityLauncherDouble::create();
    ASSERT_TRUE(launcher) << launcher.error().message;
    auto is_update = [](std::int64_t count, bool visible) {
        return [=](const testsupport::LauncherUpdate& update) {
            return update.app_uri == "application://Brivan.desktop" && update.count == count &&
                   update.count_visible == visible;
        };
    };
    auto seen = [&](std::int64_t count, bool visible) {
        for (const auto& update : (*launcher)->updates())
            if (is_update(count, visible)(update))
                return true;
        return false;
    };
    ASSERT_TRUE(iterate_until(
        [&] {
            set_launcher_badge(3, "Brivan.desktop");
            return seen(3, true);
        },
        10s));
    ASSERT_TRUE(iterate_until(
        [&] {
            set_launcher_badge(std::nullopt, "Brivan.desktop");
            return seen(0, false);
        },
        10s));
}

}  // namespace
}  // namespace platform
