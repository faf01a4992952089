#include "support/unity_launcher_double.hpp"

#include "support/session_bus.hpp"

namespace testsupport {

platform::Result<std::unique_ptr<UnityLauncherDouble>> UnityLauncherDouble::create() {
    std::unique_ptr<UnityLauncherDouble> launcher(new UnityLauncherDouble());
    platform::Result<void> outcome;
    launcher->m_loop.run([&] {
        auto connection = open_session_connection();
        if (!connection) {
            outcome = std::unexpected(connection.error());
            return;
        }
        launcher->m_connection = std::move(*connection);
        // Subscribed before the name is taken, so no update sent on seeing it is missed.
        launcher->m_subscription = g_dbus_connection_signal_subscribe(
            launcher->m_connection.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update",
            nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_update, launcher.get(), nullptr);
        outcome = request_bus_name(launcher->m_connection.get(), kBusName);
    });
    if (!outcome)
        return std::unexpected(outcome.error());
    return launcher;
}

UnityLauncherDouble::~UnityLauncherDouble() {
    m_loop.run([&] {
        if (!m_connection)
            return;
        if (m_subscription)
            g_dbus_connection_signal_unsubscribe(m_connection.get(), m_subscription);
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
        m_connection.reset();
    });
}

void UnityLauncherDouble::on_update(GDBusConnection*, const gchar* sender, const gchar*,
                                    const gchar*, const gchar*, GVariant* parameters,
                                    gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")))
        return;
    LauncherUpdate update;
    update.sender = sender ? sender : "";
    const char* app_uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &app_uri, &properties);
    update.app_uri = app_uri;
    gint64 count = 0;
    if (g_variant_lookup(properties, "count", "x", &count))
        update.count = count;
    gboolean visible = FALSE;
    if (g_variant_lookup(properties, "count-visible", "b", &visible))
        update.count_visible = visible;
    update.properties = print_variant(properties);
    g_variant_unref(properties);
    static_cast<UnityLauncherDouble*>(self)->m_updates.add(std::move(update));
}

}  // namespace testsupport
