/*
 * Runs a GLib main loop on a dedicated thread and lets other threads hand it work synchronously:
 * run() posts an idle source to the loop's context and blocks on a promise that the callback
 * fulfils. The constructor returns only once the loop is dispatching, and the destructor quits the
 * loop and joins the thread.
 */
#include "support/loop_thread.hpp"

#include <future>

namespace testsupport {

namespace {

// Lives on the caller's stack in run(), which holds because run() waits on done before returning.
struct Invocation {
    const std::function<void()>* work;
    std::promise<void> done;
};

gboolean on_invoke(gpointer data) {
    auto* invocation = static_cast<Invocation*>(data);
    (*invocation->work)();
    invocation->done.set_value();
    return G_SOURCE_REMOVE;
}

}  // namespace

LoopThread::LoopThread()
    : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    std::promise<void> running;
    auto started = running.get_future();
    // Capturing running by reference holds because the constructor waits on started until the idle
    // callback has set it.
    m_thread = std::thread([this, &running] {
        g_main_context_push_thread_default(m_context);
        // Signalled from inside the loop, so that run() never races the loop's start.
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                static_cast<std::promise<void>*>(data)->set_value();
                return G_SOURCE_REMOVE;
            },
            &running, nullptr);
        g_source_attach(source, m_context);
        g_source_unref(source);
        body();
    });
    started.wait();
}

void LoopThread::body() {
    g_main_loop_run(m_loop);
    // Let the sources that destroyed objects queued run before the context goes.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

LoopThread::~LoopThread() {
    g_main_loop_quit(m_loop);
    if (m_thread.joinable())
        m_thread.join();
    // Unreferenced only after the join, so the thread never touches a freed loop or context.
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void LoopThread::run(const std::function<void()>& work) {
    // Work is run inline on the loop thread, because waiting there for a source that only this
    // same thread can dispatch would never end.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        work();
        return;
    }
    Invocation invocation{&work, {}};
    auto done = invocation.done.get_future();
    GSource* source = g_idle_source_new();
    // High priority lets the work go ahead of default-priority sources already pending on the
    // context.
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, on_invoke, &invocation, nullptr);
    g_source_attach(source, m_context);
    g_source_unref(source);
    done.wait();
}

}  // namespace testsupport
