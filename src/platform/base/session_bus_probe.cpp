#include "base/session_bus_probe.hpp"

#include <gio/gio.h>

#include <future>
#include <thread>

#include "base/gobject_ptr.hpp"

namespace platform {

BusProbe probe_session_bus(std::chrono::milliseconds bound) {
    std::promise<BusProbe> settled;
    std::future<BusProbe> answer = settled.get_future();
    // A private connection, never the shared one: a shared connection stuck in its set-up
    // would hold every later user of the bus in the same wait.
    std::thread([settled = std::move(settled)]() mutable {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        auto connection = GObjectPtr<GDBusConnection>::adopt(
            address ? g_dbus_connection_new_for_address_sync(
                          address,
                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, nullptr)
                    : nullptr);
        g_free(address);
        if (connection)
            g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        settled.set_value(connection ? BusProbe::answered : BusProbe::failed);
    }).detach();
    if (answer.wait_for(bound) != std::future_status::ready)
        return BusProbe::silent;
    return answer.get();
}

}  // namespace platform
