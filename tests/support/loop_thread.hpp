// A thread that runs a GLib main loop on a main context of its own. Servers and bus doubles
// live on one, so that they keep answering while the test thread blocks in a wait.
#pragma once

#include <glib.h>

#include <functional>
#include <thread>

namespace testsupport {

class LoopThread {
public:
    LoopThread();
    // Quits the loop and joins the thread. Whatever was attached to the context must have
    // been destroyed (through run) before.
    ~LoopThread();

    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    GMainContext* context() const { return m_context; }

    // Runs `work` on the loop's thread, with the loop's context as the thread default, and
    // waits until it has returned. Sources and D-Bus registrations made inside `work` are
    // therefore dispatched on this thread. Any thread may call it, the loop thread included.
    void run(const std::function<void()>& work);

private:
    void body();

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

}  // namespace testsupport
