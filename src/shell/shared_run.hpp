// One piece of work that runs once for any number of callers that ask for it at the same
// time: the first caller runs it, and those who ask while it runs wait for its outcome instead
// of running it again. No caller blocks on another; a late caller's handler runs on the
// thread that finishes the run. Any thread.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace shell {

template <typename Outcome>
class SharedRun {
public:
    using Handler = std::function<void(const Outcome&)>;

    // Adds `handler` to the callers of the current run. True when no run was under way: the
    // caller has started one and must do the work and then call finish().
    bool join(Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handlers.push_back(std::move(handler));
        if (m_running)
            return false;
        m_running = true;
        return true;
    }

    // Ends the run: every handler that joined it gets `outcome`, in the order they joined,
    // after the run has been closed, so that a handler may start the next one.
    void finish(const Outcome& outcome) {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(m_mutex);
            handlers.swap(m_handlers);
            m_running = false;
        }
        for (Handler& handler : handlers)
            handler(outcome);
    }

private:
    std::mutex m_mutex;
    bool m_running = false;
    std::vector<Handler> m_handlers;
};

}  // namespace shell
