// The main thread runs the GTK main loop and owns every window, web view, menu and tray.
// Other threads reach those objects only through this API: post a closure, or call and wait.
// Posted closures run on the main thread in the order they were posted.
#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace platform {

// Records the calling thread as the main (event-loop) thread. Called once, at start-up.
void mark_main_thread();

// True on the thread recorded by mark_main_thread. Any thread.
bool on_main_thread();

// Queues `task` to run on the main thread. Any thread; never runs `task` inline.
void post_to_main(std::function<void()> task);

// Runs `task` at once on the main thread, else queues it there, in order with what was posted
// before. Any thread; never waits.
template <typename F>
void run_or_post_to_main(F&& task) {
    if (on_main_thread())
        std::forward<F>(task)();
    else
        post_to_main(std::forward<F>(task));
}

// Runs, on the main thread, the tasks posted so far, in order, without waiting for the event
// loop: for a main-thread wait on another thread that may itself be waiting for the main
// thread. Main thread only.
void run_posted_tasks();

// Runs `task` on the main thread and waits for its result. On the main thread it runs at
// once. The caller must not hold a lock that the main thread may wait for.
template <typename F>
auto call_on_main(F&& task) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread())
        return std::forward<F>(task)();
    std::packaged_task<R()> packaged(std::forward<F>(task));
    auto future = packaged.get_future();
    auto shared = std::make_shared<std::packaged_task<R()>>(std::move(packaged));
    post_to_main([shared] { (*shared)(); });
    return future.get();
}

}  // namespace platform
