/*
 * Checks the session-bus doubles from outside by driving them with the gdbus command-line tool in
 * a child process, as the program under test reaches them. The notification test checks the
 * replies, the recorded call fields and that the bus name is given up on destruction. The watcher
 * test checks two properties, then a registration and its removal once the caller leaves the bus.
 * The launcher test emits a signal and waits for the recorded update.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/notification_server_double.hpp"
#include "support/session_bus.hpp"
#include "support/status_notifier_watcher_double.hpp"
#include "support/unity_launcher_double.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Runs gdbus (a separate process, as the program under test is) and returns its output.
std::string gdbus(std::vector<std::string> args) {
    // "gdbus" becomes argv[0], found on PATH through G_SPAWN_SEARCH_PATH.
    args.insert(args.begin(), {"gdbus"});
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    std::string result;
    // A spawn that fails gives an empty string; standard error is appended only on a nonzero exit,
    // so a failed call shows its error in the comparison message instead of matching.
    if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                     &err, &status, nullptr))
        result =
            std::string(out ? out : "") + (WEXITSTATUS(status) ? std::string(err ? err : "") : "");
    g_free(out);
    g_free(err);
    return result;
}

TEST(NotificationServerDouble, RecordsEveryNotifyCallExactlyAndAnswersIncreasingIds) {
    auto server = NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    // Waiting for the owner keeps the first gdbus call from racing the double's name registration.
    auto owner = wait_for_bus_name_owner(NotificationServerDouble::kBusName, 5s);
    ASSERT_TRUE(owner) << owner.error().message;

    const std::vector<std::string> notify = {"call",
                                             "--session",
                                             "--dest",
                                             "org.freedesktop.Notifications",
                                             "--object-path",
                                             "/org/freedesktop/Notifications",
                                             "--method",
                                             "org.freedesktop.Notifications.Notify",
                                             "--",
                                             "brivan-desktop",
                                             "0",
                                             "brivan-desktop",
                                             "Update ready",
                                             "Restart to update",
                                             "[]",
                                             "{'urgency': <byte 1>}",
                                             "-1"};
    // The double answers increasing ids: 1 for the first Notify, 2 for the second.
    EXPECT_EQ(gdbus(notify), "(uint32 1,)\n");
    EXPECT_EQ(gdbus(notify), "(uint32 2,)\n");

    auto calls = (*server)->wait_for_calls(2, 5s);
    ASSERT_TRUE(calls);
    const NotifyCall& call = calls->front();
    // The sender is the caller's unique bus name, which begins with ":".
    EXPECT_EQ(call.sender.front(), ':');
    EXPECT_EQ(call.app_name, "brivan-desktop");
    EXPECT_EQ(call.replaces_id, 0u);
    EXPECT_EQ(call.app_icon, "brivan-desktop");
    EXPECT_EQ(call.summary, "Update ready");
    EXPECT_EQ(call.body, "Restart to update");
    EXPECT_TRUE(call.actions.empty());
    ASSERT_EQ(call.hints.size(), 1u);
    EXPECT_EQ(call.hints[0].first, "urgency");
    // Hint values are kept in GVariant's text form, in which byte 1 prints as 0x01.
    EXPECT_EQ(call.hints[0].second, "byte 0x01");
    EXPECT_EQ(call.expire_timeout, -1);
    // arguments holds the whole parameter tuple as text; the empty actions array is printed with
    // its type, as @as [].
    EXPECT_EQ(call.arguments,
              "('brivan-desktop', uint32 0, 'brivan-desktop', 'Update ready', 'Restart to "
              "update', @as [], {'urgency': <byte 0x01>}, -1)");
    EXPECT_EQ((*calls)[1].answered_id, 2u);

    EXPECT_EQ(gdbus({"call", "--session", "--dest", "org.freedesktop.Notifications",
                     "--object-path", "/org/freedesktop/Notifications", "--method",
                     "org.freedesktop.Notifications.GetCapabilities"}),
              "(['body'],)\n");

    // Destroying the double must give up its bus name; the next line checks that it does within 5
    // seconds.
    server->reset();
    EXPECT_TRUE(wait_for_bus_name_released(NotificationServerDouble::kBusName, 5s));
}

TEST(StatusNotifierWatcherDouble, RecordsItemsAndDropsThemWhenTheirOwnerLeaves) {
    auto watcher = StatusNotifierWatcherDouble::create();
    ASSERT_TRUE(watcher) << watcher.error().message;

    const std::vector<std::string> watcher_call = {"call",          "--session",
                                                   "--dest",        "org.kde.StatusNotifierWatcher",
                                                   "--object-path", "/StatusNotifierWatcher",
                                                   "--method"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> args = watcher_call;
        args.insert(args.end(), rest.begin(), rest.end());
        return gdbus(args);
    };
    // Properties.Get answers with a variant, so the value is printed inside angle brackets.
    EXPECT_EQ(with({"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                    "IsStatusNotifierHostRegistered"}),
              "(<true>,)\n");
    EXPECT_EQ(with({"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                    "ProtocolVersion"}),
              "(<0>,)\n");

    // gdbus registers, then leaves the bus: the item is recorded, then dropped.
    EXPECT_EQ(with({"org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
                    "/org/ayatana/NotificationItem/main"}),
              "()\n");
    // The registrations are read right after gdbus has returned, without waiting.
    auto registered = (*watcher)->registrations();
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].object_path, "/org/ayatana/NotificationItem/main");
    EXPECT_EQ(registered[0].bus_name.front(), ':') << "the caller's unique name";
    // The item must go once the gdbus process has left the bus.
    EXPECT_TRUE((*watcher)->wait_until_no_items(5s));
}

TEST(UnityLauncherDouble, RecordsLauncherEntryUpdates) {
    auto launcher = UnityLauncherDouble::create();
    ASSERT_TRUE(launcher) << launcher.error().message;
    ASSERT_TRUE(wait_for_bus_name_owner(UnityLauncherDouble::kBusName, 5s));

    // The output of emit is not checked; only what the double recorded is.
    gdbus({"emit", "--session", "--object-path", "/com/canonical/unity/launcherentry/1", "--signal",
           "com.canonical.Unity.LauncherEntry.Update", "'application://Brivan.desktop'",
           "{'count': <int64 3>, 'count-visible': <true>}"});
    // The wait is for an update with count 3, not just the first update to arrive.
    auto update = (*launcher)->wait_for_update(
        [](const LauncherUpdate& seen) { return seen.count == 3; }, 5s);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->app_uri, "application://Brivan.desktop");
    EXPECT_EQ(update->count_visible, true);
    // properties keeps the dictionary in the same text form that gdbus sent.
    EXPECT_EQ(update->properties, "{'count': <int64 3>, 'count-visible': <true>}");
}

}  // namespace
}  // namespace testsupport
