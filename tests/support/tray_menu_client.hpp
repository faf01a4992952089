// Reads and clicks a tray item's menu the way a panel does: through com.canonical.dbusmenu
// on the session bus. Calls block the calling thread; the menu's owner must be another
// process, or a thread that is not blocked meanwhile.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/gobject_ptr.hpp"
#include "support/status_notifier_watcher_double.hpp"

namespace testsupport {

struct TrayMenuEntry {
    std::int32_t id = 0;
    std::string type;  // "standard" or "separator"
    std::string label;
    bool enabled = true;
    bool visible = true;
    std::string toggle_type;         // "", "checkmark" or "radio"
    std::int32_t toggle_state = -1;  // 0 off, 1 on, -1 neither

    bool is_separator() const { return type == "separator"; }
};

class TrayMenuClient {
public:
    // Finds the item's menu: its "Menu" property, or "<item path>/Menu" when it has none.
    static platform::Result<std::unique_ptr<TrayMenuClient>> connect(
        const StatusNotifierItemRef& item);
    ~TrayMenuClient();

    const std::string& bus_name() const { return m_bus_name; }
    const std::string& menu_path() const { return m_menu_path; }

    // The top-level entries in order, from GetLayout(0, -1, []).
    platform::Result<std::vector<TrayMenuEntry>> entries();
    // Polls entries() until `ready` accepts them (a menu may be exported empty first).
    platform::Result<std::vector<TrayMenuEntry>> wait_for_entries(
        const std::function<bool(const std::vector<TrayMenuEntry>&)>& ready,
        std::chrono::milliseconds timeout);
    // The entry with that label, as the menu is now.
    platform::Result<TrayMenuEntry> find(const std::string& label);

    // Event(id, "clicked", <0>, 0): what a panel sends when the user picks the entry.
    platform::Result<void> click(const std::string& label);
    platform::Result<void> click_id(std::int32_t id);

private:
    TrayMenuClient() = default;

    platform::GObjectPtr<GDBusConnection> m_connection;
    std::string m_bus_name;
    std::string m_menu_path;
};

}  // namespace testsupport
