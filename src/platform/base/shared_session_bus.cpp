#include "base/shared_session_bus.hpp"

#include <gio/gio.h>

namespace platform {
namespace {

void on_closed(GDBusConnection*, gboolean remote_peer_vanished, GError* error, gpointer) {
    // The services that use the bus go quiet from here on, as they would with no bus at start.
    g_debug("the session bus connection closed (%s): the program goes on without it",
            error ? error->message : (remote_peer_vanished ? "bus gone" : "closed"));
}

}  // namespace

GDBusConnection* hold_shared_session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_debug("no session bus: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(on_closed), nullptr);
    return bus;
}

}  // namespace platform
