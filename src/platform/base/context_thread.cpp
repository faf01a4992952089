/*
 * Runs a GLib main loop on a thread of its own and feeds it closures through one locked queue.
 * post and end_loop both go through enqueue, which appends under the mutex and attaches an idle
 * source only when none is pending; that source's drain then runs the tasks in order until the
 * queue is empty. The loop's quit is queued as the last task, which sets ending so that later
 * posts are dropped, and stop then joins, or detaches when called on the thread itself.
 */
#include "base/context_thread.hpp"

#include <glib.h>
#include <pthread.h>

#include <deque>
#include <mutex>
#include <string>

namespace platform {

struct ContextThread::State {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread::id thread_id;

    // One queue drained by one idle source keeps the tasks in order: separate sources of
    // equal priority carry no ordering promise.
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    // True from the moment an idle source is attached until drain finds the queue empty, so one
    // source serves every task queued in between.
    bool drain_scheduled = false;
    bool ending = false;

    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

namespace {

using State = ContextThread::State;

gboolean drain(State* state) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(state->mutex);
            if (state->tasks.empty()) {
                // Cleared under the same lock that enqueue checks, so a task queued after this
                // point attaches a fresh source.
                state->drain_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Run outside the lock, so a task may post more without deadlock; those tasks join this
        // same pass.
        task();
    }
}

// Queues a task, or drops it once the loop is ending (`last` queues the loop's end itself).
bool enqueue(const std::shared_ptr<State>& state, std::function<void()> task, bool last) {
    bool schedule = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->ending)
            return false;
        state->ending = last;
        state->tasks.push_back(std::move(task));
        schedule = !state->drain_scheduled;
        state->drain_scheduled = true;
    }
    if (schedule) {
        // The source holds a share of the state until it has run.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer d) { return drain(static_cast<std::shared_ptr<State>*>(d)->get()); },
            new std::shared_ptr<State>(state),
            [](gpointer d) { delete static_cast<std::shared_ptr<State>*>(d); });
        g_source_attach(source, state->context);
        g_source_unref(source);
    }
    return true;
}

void run(std::shared_ptr<State> state, std::string name) {
    // Linux thread names hold at most 15 bytes plus the terminator, hence the cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    g_main_context_push_thread_default(state->context);
    g_main_loop_run(state->loop);
    // Sources of what the tasks closed (a connection's last messages) may still be pending.
    while (g_main_context_iteration(state->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state->context);
}

}  // namespace

std::unique_ptr<ContextThread> ContextThread::start(const char* name) {
    auto state = std::make_shared<State>();
    std::thread thread(run, state, std::string(name));
    state->thread_id = thread.get_id();
    return std::unique_ptr<ContextThread>(new ContextThread(std::move(state), std::move(thread)));
}

ContextThread::ContextThread(std::shared_ptr<State> state, std::thread thread)
    : m_state(std::move(state)), m_thread(std::move(thread)) {}

ContextThread::~ContextThread() {
    stop();
}

GMainContext* ContextThread::context() const {
    return m_state->context;
}

bool ContextThread::on_thread() const {
    return std::this_thread::get_id() == m_state->thread_id;
}

void ContextThread::post(std::function<void()> task) {
    enqueue(m_state, std::move(task), false);
}

void ContextThread::end_loop() {
    GMainLoop* loop = m_state->loop;
    enqueue(
        m_state, [loop] { g_main_loop_quit(loop); }, true);
}

void ContextThread::stop() {
    end_loop();
    // On a second call the quit task is dropped because ending is set, and the thread is no longer
    // joinable, so this returns.
    if (!m_thread.joinable())
        return;
    if (on_thread()) {
        m_thread.detach();
        return;
    }
    m_thread.join();
}

void ContextThread::abandon() {
    end_loop();
    if (m_thread.joinable())
        m_thread.detach();
}

}  // namespace platform
