// The services' session-bus forms against a real bus (the test runs under dbus-run-session)
// and the harness's test doubles.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/main_thread.hpp"
#include "base/utf8.hpp"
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
using namespace std::string_literals;

// The expected Notify arguments in GVariant's printed form: application name, replaces-id 0, icon,
// summary, body, an empty actions array, an empty hints dictionary and an expiry of -1. Empty
// containers print with a type annotation (@as, @a{sv}) because their type cannot be read from
// their contents.
constexpr const char* kNotifyArguments =
    "('brivan-desktop', uint32 0, 'brivan-desktop', 'Download complete', 'report.pdf', @as [], "
    "@a{sv} {}, -1)";

TEST(Notification, TheCallCarriesTheArgumentsOfTheInterface) {
    GVariant* parameters =
        notify_parameters(make_notify_call("brivan-desktop", "Download complete", "report.pdf"));
    // Sinking turns a floating reference into one the test holds, so the single unref below
    // balances it.
    g_variant_ref_sink(parameters);
    EXPECT_EQ(testsupport::print_variant(parameters), kNotifyArguments);
    g_variant_unref(parameters);
}

TEST(Notification, OneNotifyCallReachesTheServer) {
    auto server = testsupport::NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    send_notification(make_notify_call("brivan-desktop", "Download complete", "report.pdf"));
    // Waits up to ten seconds for the double to record one call; the result tests false if none
    // arrives in time, and the ASSERT stops the test there.
    auto calls = (*server)->wait_for_calls(1, 10s);
    ASSERT_TRUE(calls);
    EXPECT_EQ(calls->front().arguments, kNotifyArguments);
    // The pause gives a second, duplicated call time to arrive, so the size check below would
    // catch a send that delivers more than once.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ((*server)->calls().size(), 1u);
}

// The bus cannot carry NUL or ill-formed UTF-8: both arrive as the one repair gives them, each
// maximal subpart and each NUL one U+FFFD.
TEST(Notification, TextsWithNulOrIllFormedBytesReachTheServerRepaired) {
    auto server = testsupport::NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    // The s suffix builds a std::string, so the embedded NUL and everything after it stay in the
    // body; a plain literal would end at the NUL. The summary ends in a truncated multi-byte
    // sequence, and the body holds a NUL and a truncated four-byte sequence.
    send_notification(make_notify_call("brivan-desktop", "Sum\xE2\x82", "a\0b\xF0\x9F\x98 end"s));
    auto calls = (*server)->wait_for_calls(1, 10s);
    ASSERT_TRUE(calls);
    // The two trailing bytes form one maximal subpart, so they become a single replacement
    // character (EF BF BD), not one per byte.
    EXPECT_EQ(calls->front().summary, "Sum\xEF\xBF\xBD");
    // The NUL gives one replacement character, and the three bytes of the cut-short four-byte
    // sequence give one more.
    EXPECT_EQ(calls->front().body,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD end");
}

TEST(SingleInstance, NamesComeFromTheIdentifier) {
    // The bus name is the identifier with ".SingleInstance" appended.
    std::string bus_name = single_instance_bus_name("com.quorlaneworks.brivan.desktop");
    EXPECT_EQ(bus_name, "com.quorlaneworks.brivan.desktop.SingleInstance");
    EXPECT_EQ(single_instance_object_path(bus_name),
              "/com/quorlaneworks/brivan/desktop/SingleInstance");
    // The object path puts a slash before each dotted element. A hyphen, which D-Bus object paths
    // do not allow, becomes an underscore.
    EXPECT_EQ(single_instance_object_path("org.my-app.x"), "/org/my_app/x");
}

TEST(SingleInstance, TextThatIsNotUtf8IsRepaired) {
    // Well-formed UTF-8 passes through unchanged. The lone byte 0xff cannot start any sequence and
    // becomes one replacement character.
    EXPECT_EQ(repair_utf8("caf\xc3\xa9", NulByte::replaced), "caf\xc3\xa9");
    EXPECT_EQ(repair_utf8("a\xff"
                          "b",
                          NulByte::replaced),
              "a\xef\xbf\xbd"
              "b");
}

// One hand-over as the running instance's callback received it, plus the thread it ran on, so the
// test can check that the callback did not run on the caller's thread.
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
    // The callback runs on another thread than hand_over_to_running_instance (checked below), so
    // received is guarded by the mutex.
    auto record = [&](std::vector<std::string> argv, std::string cwd) {
        // Slow on purpose: the caller must still be waiting for the reply afterwards.
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(mutex);
        received.push_back({std::move(argv), std::move(cwd), std::this_thread::get_id()});
    };

    // The first claim, with a callback, owns the name and gets a guard that serves hand-overs.
    auto [claim, guard] = SingleInstanceGuard::claim(name, path, record);
    ASSERT_EQ(claim, NameClaim::owned);
    ASSERT_TRUE(guard);
    // Waiting until the bus reports an owner makes sure the second claim below finds the name
    // taken.
    ASSERT_TRUE(testsupport::wait_for_bus_name_owner(name, 5s));

    // A losing claim returns taken and no guard; its null callback is never needed.
    auto [second_claim, second_guard] = SingleInstanceGuard::claim(name, path, nullptr);
    EXPECT_EQ(second_claim, NameClaim::taken);
    EXPECT_FALSE(second_guard);

    // "--x\xfe" carries a byte that is never valid UTF-8, to show that the arguments are repaired
    // on the way; the working folder passes unchanged.
    hand_over_to_running_instance(name, path, {"/usr/bin/brivan-desktop", "--x\xfe", "--hidden"},
                                  "/home/ann");
    {
        std::lock_guard lock(mutex);
        // Because the callback sleeps 100 ms, a size of 1 here shows that the hand-over returned
        // only after the callback had finished.
        ASSERT_EQ(received.size(), 1u) << "the reply comes after the callback";
        EXPECT_EQ(received[0].argv, (std::vector<std::string>{"/usr/bin/brivan-desktop",
                                                              "--x\xef\xbf\xbd", "--hidden"}));
        EXPECT_EQ(received[0].cwd, "/home/ann");
        EXPECT_NE(received[0].thread, std::this_thread::get_id());
    }

    // Release gives the name up. Since the losing claim did not queue, the bus hands it to nobody.
    guard->release();
    // The second claim did not queue for the name, so nobody holds it now.
    EXPECT_TRUE(testsupport::wait_for_bus_name_released(name, 5s));
    // A fresh claim owning the name shows that release left nothing behind.
    auto [again, again_guard] = SingleInstanceGuard::claim(name, path, nullptr);
    EXPECT_EQ(again, NameClaim::owned);
}

// Ends the test process when a wait that must end does not: a thread it would leave behind
// still uses the test's state.
void fail_unless_ready(std::future<void>& done, const char* what) {
    // Twenty seconds is far above any expected wait; reaching it means the wait hangs.
    if (done.wait_for(20s) == std::future_status::ready)
        return;
    std::fprintf(stderr, "%s did not end within 20 s\n", what);
    // std::_Exit does not flush stdio buffers, so the message is flushed first or it could be
    // lost.
    std::fflush(stderr);
    // std::_Exit ends the process without destructors or atexit handlers, so a hung thread is
    // never joined and nothing tears down state it still uses.
    std::_Exit(1);
}

// A hand-over that waits for the main thread, as the shell's does, arriving while the main
// thread releases the guard: before it, during it, or queued while release runs. Release
// neither waits for ever nor returns while a hand-over is still running, and none starts
// after it has returned.
TEST(SingleInstance, ReleaseEndsEveryHandOverBeforeItReturns) {
    const std::string name = "org.example.ReleaseRace.SingleInstance";
    const std::string path = single_instance_object_path(name);
    // Forty rounds vary the timing with round % 4. Round 0 releases once the hand-over has
    // started; rounds 1 to 3 sleep 250, 500 or 750 µs first, so the hand-over can land before,
    // during or after release.
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
        std::mutex mutex;
        std::vector<std::string> received;
        auto on_hand_over = [&](std::vector<std::string> argv, std::string) {
            // started counts entry before the wait for the main thread, so a hand-over blocked
            // inside call_on_main already counts as started.
            ++started;
            call_on_main([] {});
            {
                std::lock_guard lock(mutex);
                received = std::move(argv);
            }
            ++finished;
        };
        // Every round claims the same name; the end of the round waits for it to come free so that
        // the next claim owns it again.
        auto [claim, guard] = SingleInstanceGuard::claim(name, path, on_hand_over);
        ASSERT_EQ(claim, NameClaim::owned) << "round " << round;

        // The second launch runs on its own thread because the hand-over blocks until it is
        // answered.
        std::thread second_launch([&] {
            hand_over_to_running_instance(name, path, {"/usr/bin/brivan-desktop", "--x\xE2\x82"},
                                          "/");
        });
        int started_at_return = -1;
        int finished_at_return = -1;
        std::promise<void> released;
        std::future<void> release_done = released.get_future();
        // This thread plays the main thread, which the hand-over waits for.
        std::thread main_thread([&] {
            // Marks this thread as the one that call_on_main in the hand-over waits for.
            mark_main_thread();
            if (round % 4 == 0) {
                // Released while the hand-over waits for this thread.
                const auto give_up = std::chrono::steady_clock::now() + 5s;
                // Polls every 100 µs, up to five seconds, until the callback has begun, so release
                // runs while the callback is blocked on this very thread.
                while (started == 0 && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(100us);
            } else {
                // For example, round 6 gives 250 * (6 % 4) = 500 µs before release.
                std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 4)));
            }
            guard->release();
            // Both counts are read right after release returns. If they are equal, no hand-over
            // was still running at that moment.
            started_at_return = started;
            finished_at_return = finished;
            released.set_value();
        });
        // If release hangs, the process ends here; otherwise the join below returns at once.
        fail_unless_ready(release_done, "release");
        main_thread.join();
        EXPECT_EQ(started_at_return, finished_at_return) << "round " << round;

        std::promise<void> handed;
        std::future<void> hand_over_done = handed.get_future();
        // The join runs in a waiter thread so that a hanging second launch hits the 20 s limit
        // instead of blocking the test for ever.
        std::thread waiter([&] {
            second_launch.join();
            handed.set_value();
        });
        fail_unless_ready(hand_over_done, "the second launch");
        waiter.join();
        // No hand-over may begin after release has returned, so the start count must not have
        // grown since then.
        EXPECT_EQ(started.load(), started_at_return) << "round " << round;
        EXPECT_EQ(finished.load(), started.load()) << "round " << round;
        // In a round where release wins the race, no hand-over runs, so the arguments are checked
        // only when one did.
        if (finished > 0) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(received,
                      (std::vector<std::string>{"/usr/bin/brivan-desktop", "--x\xEF\xBF\xBD"}));
        }
        // Destroying the guard releases it again; the wait makes sure the name is free before the
        // next round claims it.
        guard.reset();
        ASSERT_TRUE(testsupport::wait_for_bus_name_released(name, 5s));
    }
}

TEST(SingleInstance, WithoutASessionBusThereIsNoGuard) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // getenv returns null when the variable is unset, so the saved value falls back to an empty
    // string.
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
    // Two kinds of silence: only the RequestName call goes unanswered, or nothing is answered at
    // all.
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
        // With only RequestName silenced, the double confirms that the claim got as far as sending
        // it, so unavailable came from the missing reply rather than from a failed connection.
        if (silence == Silence::request_name) {
            EXPECT_TRUE((*bus)->wait_for_request_name(1s));
        }
    }
}

// libunity sends its updates from the thread-default main context, which this test runs.
template <typename Predicate>
bool iterate_until(Predicate done, std::chrono::milliseconds timeout) {
    // Checks done before each pass, runs every ready event of the default main context without
    // blocking, then sleeps 10 ms; one last check follows the deadline.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        // With may_block FALSE, g_main_context_iteration returns TRUE only while it dispatched
        // something, so this loop ends once nothing is pending.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(LauncherBadge, CountsReachTheLauncherAsLibunityUpdates) {
    auto launcher = testsupport::UnityLauncherDouble::create();
    ASSERT_TRUE(launcher) << launcher.error().message;
    // Builds a predicate that matches an update only when the app URI, the count and the
    // visibility all agree.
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
            // The badge is set again on every pass until the double has recorded a matching
            // update.
            set_launcher_badge(3, "Brivan.desktop");
            return seen(3, true);
        },
        10s));
    ASSERT_TRUE(iterate_until(
        [&] {
            // Clearing the badge is expected to arrive as count 0 with the count hidden.
            set_launcher_badge(std::nullopt, "Brivan.desktop");
            return seen(0, false);
        },
        10s));
}

}  // namespace
}  // namespace platform
