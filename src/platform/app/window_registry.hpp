// The application's web-view windows by label: a label names one window at most.
//
// Threads: any. The lock is a leaf: it is held only to read or change the map, never while
// calling anything else, so it may be taken under the service registry's lock.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window.hpp"

namespace platform {

class WindowRegistry {
public:
    // False when a window already has the label.
    bool add(const Window& window) {
        std::lock_guard lock(m_mutex);
        return m_windows.emplace(window.label(), window).second;
    }

    std::optional<Window> find(std::string_view label) const {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(label);
        if (it == m_windows.end())
            return std::nullopt;
        return it->second;
    }

    void remove(std::string_view label) {
        // The handle is let go outside the lock: it may be the window's last.
        std::optional<Window> removed;
        std::lock_guard lock(m_mutex);
        if (auto it = m_windows.find(label); it != m_windows.end()) {
            removed = std::move(it->second);
            m_windows.erase(it);
        }
    }

    // The windows at this moment, in label order.
    std::vector<Window> all() const {
        std::lock_guard lock(m_mutex);
        std::vector<Window> windows;
        for (const auto& [label, window] : m_windows)
            windows.push_back(window);
        return windows;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Window, std::less<>> m_windows;
};

}  // namespace platform
