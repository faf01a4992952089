// The thread with a main context of its own: order, the thread default context, and a stop
// that joins safely.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context_thread.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(ContextThread, TasksRunInOrderOnTheThreadWithItsContextAsDefault) {
    auto thread = ContextThread::start("test-context");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> default_context_is_its_own{true};
    std::atomic<bool> on_thread{true};
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> ran_elsewhere{true};
    for (int i = 0; i < 200; ++i) {
        thread->post([&, i] {
            default_context_is_its_own = default_context_is_its_own &&
                                         g_main_context_get_thread_default() == thread->context();
            on_thread = on_thread && thread->on_thread();
            ran_elsewhere = ran_elsewhere && std::this_thread::get_id() != caller;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    EXPECT_FALSE(thread->on_thread());
    thread->stop();
    // Every task posted before stop has run when it returns.
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(default_context_is_its_own);
    EXPECT_TRUE(on_thread);
    EXPECT_TRUE(ran_elsewhere);

    // After stop, a task is dropped, never run.
    bool late = false;
    thread->post([&late] { late = true; });
    thread.reset();
    EXPECT_FALSE(late);
}

// A timeout source made in a task belongs to the thread's context and fires there, as the
// completion of an asynchronous GIO call does.
TEST(ContextThread, SourcesMadeInATaskFireOnTheThread) {
    auto thread = ContextThread::start("test-context");
    std::promise<bool> fired;
    std::future<bool> answer = fired.get_future();
    thread->post([&] {
        GSource* source = g_timeout_source_new(10);
        g_source_set_callback(
            source,
            [](gpointer data) {
                auto* state = static_cast<std::pair<std::promise<bool>*, ContextThread*>*>(data);
                state->first->set_value(state->second->on_thread());
                return G_SOURCE_REMOVE;
            },
            new std::pair<std::promise<bool>*, ContextThread*>(&fired, thread.get()),
            [](gpointer data) {
                delete static_cast<std::pair<std::promise<bool>*, ContextThread*>*>(data);
            });
        g_source_attach(source, g_main_context_get_thread_default());
        g_source_unref(source);
    });
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(answer.get());
}

// A task may stop its own thread (it cannot join itself); the thread then ends by itself, and
// an abandoned thread blocked in a task ends once the task returns.
TEST(ContextThread, StoppedFromItsOwnTaskOrAbandonedItEndsByItself) {
    std::promise<void> stopped;
    std::future<void> stop_returned = stopped.get_future();
    auto thread = ContextThread::start("test-context");
    ContextThread* raw = thread.get();
    raw->post([raw, &stopped] {
        raw->stop();
        stopped.set_value();
    });
    ASSERT_EQ(stop_returned.wait_for(5s), std::future_status::ready);
    thread.reset();

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto blocked = ContextThread::start("test-context");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    blocked->post([released, flag] {
        released.wait();
        *flag = true;
    });
    const auto before = std::chrono::steady_clock::now();
    blocked->abandon();
    blocked.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "abandon does not wait";
    release.set_value();
    for (int i = 0; i < 500 && !*flag; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*flag);
}

}  // namespace
}  // namespace platform
