// Stands in for a dock that shows launcher badges: owns com.canonical.Unity on the session
// bus (which is how libunity decides that a launcher runs) and records the
// com.canonical.Unity.LauncherEntry.Update signals that reach it.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/gobject_ptr.hpp"
#include "support/loop_thread.hpp"
#include "support/recorder.hpp"

namespace testsupport {

struct LauncherUpdate {
    std::string sender;
    std::string app_uri;  // e.g. "application://Brivan.desktop"
    std::optional<std::int64_t> count;
    std::optional<bool> count_visible;
    std::string properties;  // the whole a{sv} in the D-Bus text form
};

class UnityLauncherDouble {
public:
    static constexpr const char* kBusName = "com.canonical.Unity";

    static platform::Result<std::unique_ptr<UnityLauncherDouble>> create();
    ~UnityLauncherDouble();

    std::vector<LauncherUpdate> updates() const { return m_updates.all(); }
    std::optional<LauncherUpdate> wait_for_update(
        const std::function<bool(const LauncherUpdate&)>& matches,
        std::chrono::milliseconds timeout) const {
        return m_updates.wait_for(matches, timeout);
    }
    void clear() { m_updates.clear(); }

private:
    UnityLauncherDouble() = default;
    static void on_update(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer self);

    LoopThread m_loop;
    platform::GObjectPtr<GDBusConnection> m_connection;
    guint m_subscription = 0;
    Recorder<LauncherUpdate> m_updates;
};

}  // namespace testsupport
