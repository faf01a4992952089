// The shared asynchronous run time: a small pool of worker threads with steady (monotonic)
// timers. Blocking network calls run here, never on the main thread. Any thread may use it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class AsyncRuntime {
public:
    // The process-wide run time, started on first use.
    static AsyncRuntime& shared();

    // Runs `task` on a worker. The returned handle may be dropped; the task runs regardless.
    void spawn(std::function<void()> task);

    // Runs `task` on a worker once `delay` has passed on the monotonic clock.
    void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task);

    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

private:
    AsyncRuntime();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
