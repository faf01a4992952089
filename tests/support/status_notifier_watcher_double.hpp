// Stands in for the panel's status-notifier watcher: owns org.kde.StatusNotifierWatcher at
// /StatusNotifierWatcher, says a host is registered, and records the tray items that register.
// An item whose owner leaves the bus is dropped, as a real watcher does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "support/bus_service.hpp"
#include "support/loop_thread.hpp"

namespace testsupport {

struct StatusNotifierItemRef {
    std::string bus_name;       // the item owner's bus name (unique or well-known)
    std::string object_path;    // where the item's org.kde.StatusNotifierItem object is
    std::string registered_as;  // the argument of RegisterStatusNotifierItem as sent
};

class StatusNotifierWatcherDouble {
public:
    static constexpr const char* kBusName = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kObjectPath = "/StatusNotifierWatcher";

    // With `export_late`, the name is taken first and the object served that long after, as
    // a panel that restarts may do (BusService).
    static platform::Result<std::unique_ptr<StatusNotifierWatcherDouble>> create(
        std::optional<std::chrono::milliseconds> export_late = std::nullopt);
    ~StatusNotifierWatcherDouble();

    // The items registered now, in registration order.
    std::vector<StatusNotifierItemRef> items() const;
    // The first item registered now, waiting up to `timeout` for one.
    std::optional<StatusNotifierItemRef> wait_for_item(std::chrono::milliseconds timeout) const;
    // True once no item is registered (within `timeout`).
    bool wait_until_no_items(std::chrono::milliseconds timeout) const;
    // Every registration that arrived, repeated ones and items gone since included.
    std::vector<StatusNotifierItemRef> registrations() const;

private:
    StatusNotifierWatcherDouble() = default;
    void on_method(GDBusMethodInvocation* invocation, const std::string& sender,
                   const std::string& method, GVariant* parameters);
    GVariant* on_property(const std::string& property);
    void watch_owner(const std::string& bus_name);
    void on_owner_vanished(const std::string& bus_name);
    static std::string describe(const StatusNotifierItemRef& item);

    LoopThread m_loop;
    std::unique_ptr<BusService> m_service;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<StatusNotifierItemRef> m_items;
    std::vector<StatusNotifierItemRef> m_registrations;
    std::map<std::string, guint> m_owner_watches;  // touched only on m_loop's thread
};

}  // namespace testsupport
