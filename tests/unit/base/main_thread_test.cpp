#include "base/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/async_runtime.hpp"

namespace {

// Runs the default main context until `done` or the time limit, so a broken queue fails the
// test instead of hanging it.
bool run_until(const bool& done, int limit_ms = 5000) {
    gint64 deadline = g_get_monotonic_time() + gint64(limit_ms) * 1000;
    while (!done && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    return done;
}

TEST(MainThread, PostedWorkRunsOnTheMainThreadInOrder) {
    platform::mark_main_thread();
    std::vector<int> order;
    bool done = false;
    std::thread worker([&] {
        EXPECT_FALSE(platform::on_main_thread());
        for (int i = 0; i < 200; ++i) {
            platform::post_to_main([&order, i] {
                EXPECT_TRUE(platform::on_main_thread());
                order.push_back(i);
            });
        }
        platform::post_to_main([&done] { done = true; });
    });
    ASSERT_TRUE(run_until(done));
    worker.join();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(MainThread, CallOnMainWaitsForTheAnswer) {
    platform::mark_main_thread();
    EXPECT_EQ(platform::call_on_main([] { return 7; }), 7);  // inline on the main thread
    int answer = 0;
    bool done = false;
    std::thread worker([&] {
        answer = platform::call_on_main([] { return platform::on_main_thread() ? 42 : -1; });
        platform::post_to_main([&done] { done = true; });
    });
    ASSERT_TRUE(run_until(done));
    worker.join();
    EXPECT_EQ(answer, 42);
}

// A main-thread wait on a thread that itself calls and waits for the main thread ends when
// the waiting side runs the posted tasks; they run in order, and the event loop's source
// still finds whatever is posted afterwards.
TEST(MainThread, PostedTasksRunWhileTheMainThreadWaits) {
    platform::mark_main_thread();
    std::vector<int> order;
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        platform::post_to_main([&order] { order.push_back(1); });
        const int answer = platform::call_on_main([&order] {
            order.push_back(2);
            return 42;
        });
        answered = answer == 42;
    });
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!answered && g_get_monotonic_time() < deadline) {
        platform::run_posted_tasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    bool later = false;
    platform::post_to_main([&later] { later = true; });
    EXPECT_TRUE(run_until(later));
}

TEST(AsyncRuntime, RunsTasksAndTimersOffTheMainThread) {
    platform::mark_main_thread();
    bool spawned = false, timed = false;
    platform::AsyncRuntime::shared().spawn([&] {
        bool off_main = !platform::on_main_thread();
        platform::post_to_main([&spawned, off_main] { spawned = off_main; });
    });
    platform::AsyncRuntime::shared().run_after(
        std::chrono::milliseconds(20), [&] { platform::post_to_main([&timed] { timed = true; }); });
    ASSERT_TRUE(run_until(spawned));
    ASSERT_TRUE(run_until(timed));
}

}  // namespace
