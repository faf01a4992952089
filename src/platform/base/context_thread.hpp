// A thread that runs a GLib main context of its own: for GIO work whose dispatched calls and
// completions must arrive on neither the main thread nor a worker of the run time. Its
// context is the thread default there, so asynchronous calls begun in a posted task complete
// on it.
//
// Threads: start, post, stop and abandon may be called from any thread; the tasks run on the
// context thread, in the order they were posted.
#pragma once

#include <functional>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;

namespace platform {

class ContextThread {
public:
    // Starts the thread, named `name` (at most 15 characters are kept).
    static std::unique_ptr<ContextThread> start(const char* name);

    // Stops the thread, unless it was abandoned.
    ~ContextThread();
    ContextThread(const ContextThread&) = delete;
    ContextThread& operator=(const ContextThread&) = delete;

    // The thread's own context; it outlives every task.
    GMainContext* context() const;
    // True on the context thread.
    bool on_thread() const;

    // Queues `task` to run on the thread; never runs it inline. A task posted after stop or
    // abandon is dropped.
    void post(std::function<void()> task);

    // Ends the loop once the tasks posted before have run, lets the sources still pending
    // in the context run out, and joins. Called on the context thread itself (by one of its
    // tasks), it cannot join: the thread then ends once that task returns. Runs once.
    void stop();

    // As stop, but returns at once: for a thread that may be blocked in a call that never
    // returns. The thread keeps its own share of the state and ends by itself.
    void abandon();

    struct State;

private:
    ContextThread(std::shared_ptr<State> state, std::thread thread);
    void end_loop();

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace platform
