// A list of things that arrive on another thread (bus calls, signals), which the test thread
// reads and waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace testsupport {

template <typename T>
class Recorder {
public:
    void add(T item) {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        m_changed.notify_all();
    }

    std::vector<T> all() const {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_items.clear();
    }

    // The first item, earlier ones included, for which `matches` holds; waits up to `timeout`.
    std::optional<T> wait_for(const std::function<bool(const T&)>& matches,
                              std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_mutex);
        std::optional<T> found;
        m_changed.wait_for(lock, timeout, [&] {
            for (const auto& item : m_items) {
                if (matches(item)) {
                    found = item;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Waits until at least `count` items have arrived; all of them, or nullopt on timeout.
    std::optional<std::vector<T>> wait_for_count(std::size_t count,
                                                 std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return m_items.size() >= count; }))
            return std::nullopt;
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<T> m_items;
};

}  // namespace testsupport
