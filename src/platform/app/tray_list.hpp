// The application's tray icons, in the order they were built.
//
// Threads: any. The lock is a leaf: held only to read or change the list.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/tray.hpp"

namespace platform {

class TrayList {
public:
    void add(const TrayIcon& tray) {
        std::lock_guard lock(m_mutex);
        m_trays.push_back(tray);
    }

    std::optional<TrayIcon> find(std::string_view id) const {
        std::lock_guard lock(m_mutex);
        for (const auto& tray : m_trays) {
            if (tray.id() == id)
                return tray;
        }
        return std::nullopt;
    }

    // Empties the list and hands over what it held (at clean-up).
    std::vector<TrayIcon> take_all() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_trays, {});
    }

private:
    mutable std::mutex m_mutex;
    std::vector<TrayIcon> m_trays;
};

}  // namespace platform
