// The listeners that hear every menu activation of the application.
//
// Threads: any may add one; activations are delivered on the main thread. The lock is a
// leaf: a listener runs on a copy of the list, outside the lock, so it may add another.
#pragma once

#include <mutex>
#include <vector>

#include "app/app.hpp"

namespace platform {

class MenuListeners {
public:
    void add(MenuEventListener listener) {
        std::lock_guard lock(m_mutex);
        m_listeners.push_back(std::move(listener));
    }

    // The listeners at this moment, to be called outside the lock.
    std::vector<MenuEventListener> snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_listeners;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<MenuEventListener> m_listeners;
};

}  // namespace platform
