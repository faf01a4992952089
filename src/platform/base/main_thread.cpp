#include "base/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::atomic<std::thread::id> g_main_thread_id{};

// One queue drained by one idle source keeps posted work in order: separate GLib sources of
// equal priority carry no ordering promise.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool drain_scheduled = false;
};

MainQueue& main_queue() {
    static MainQueue* queue = new MainQueue();  // lives to the end of the process
    return *queue;
}

enum class WhenEmpty { end_drain, keep_scheduled };

// Runs the queued tasks one by one; a task may post more, or run this again itself.
void run_queue(WhenEmpty when_empty) {
    auto& queue = main_queue();
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.tasks.empty()) {
                if (when_empty == WhenEmpty::end_drain)
                    queue.drain_scheduled = false;
                return;
            }
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        task();
    }
}

gboolean drain_main_queue(gpointer) {
    run_queue(WhenEmpty::end_drain);
    return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() {
    g_main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return g_main_thread_id.load() == std::this_thread::get_id();
}

void run_posted_tasks() {
    // The idle source stays scheduled: it finds the queue empty, or what was posted since.
    run_queue(WhenEmpty::keep_scheduled);
}

void post_to_main(std::function<void()> task) {
    auto& queue = main_queue();
    bool schedule = false;
    {
        std::lock_guard lock(queue.mutex);
        queue.tasks.push_back(std::move(task));
        if (!queue.drain_scheduled) {
            queue.drain_scheduled = true;
            schedule = true;
        }
    }
    if (schedule) {
        // An idle source, not g_main_context_invoke: invoke runs the function at once on the
        // calling thread whenever no thread holds the main context at that moment.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, drain_main_queue, nullptr, nullptr);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    }
}

}  // namespace platform
