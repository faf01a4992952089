/*
 * Plays a D-Bus daemon on the socket "bus" under m_dir that never settles name requests. With
 * Silence::total, a plain socket service accepts connections and holds them without reading, so
 * clients stall during authentication. Otherwise a GDBusServer completes the handshake and a
 * message filter answers the bus calls a client makes at startup. The filter records RequestName
 * but leaves it unanswered. Setup and teardown run on m_loop's thread, and wait_for_request_name
 * polls an atomic flag that the filter sets.
 */
#include "support/unanswering_bus_double.hpp"

#include <string_view>

#include "support/wait.hpp"

namespace testsupport {
namespace {

constexpr const char* kBus = "org.freedesktop.DBus";

// The sender is set to the bus name so the client accepts the message as the daemon's reply; body
// may be null for calls that return nothing.
void reply(GDBusConnection* connection, GDBusMessage* call, GVariant* body) {
    GDBusMessage* answer = g_dbus_message_new_method_reply(call);
    if (body)
        g_dbus_message_set_body(answer, body);
    g_dbus_message_set_sender(answer, kBus);
    g_dbus_connection_send_message(connection, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(answer);
}

// Same as reply, but sends a D-Bus error with the given name and a fixed message.
void reply_error(GDBusConnection* connection, GDBusMessage* call, const char* name) {
    GDBusMessage* answer = g_dbus_message_new_method_error_literal(call, name, "not on this bus");
    g_dbus_message_set_sender(answer, kBus);
    g_dbus_connection_send_message(connection, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(answer);
}

}  // namespace

platform::Result<std::unique_ptr<UnansweringBusDouble>> UnansweringBusDouble::create(
    Silence silence) {
    std::unique_ptr<UnansweringBusDouble> bus(new UnansweringBusDouble());
    std::string failure;
    bus->m_loop.run([&] {
        const std::string socket = (bus->m_dir / "bus").string();
        // In total silence no D-Bus code touches the socket: connections are accepted and kept but
        // never read.
        if (silence == Silence::total) {
            bus->m_listener = g_socket_service_new();
            GSocketAddress* address = g_unix_socket_address_new(socket.c_str());
            GError* error = nullptr;
            // On failure the service is still connected and started; create then returns the
            // error, and the destructor stops and releases it.
            if (!g_socket_listener_add_address(G_SOCKET_LISTENER(bus->m_listener), address,
                                               G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                               nullptr, nullptr, &error)) {
                failure = error->message;
                g_clear_error(&error);
            }
            g_object_unref(address);
            g_signal_connect(bus->m_listener, "incoming", G_CALLBACK(on_incoming), bus.get());
            g_socket_service_start(bus->m_listener);
            return;
        }
        gchar* guid = g_dbus_generate_guid();
        GError* error = nullptr;
        // The GUID identifies this server in the authentication exchange; a fresh one is made per
        // server and freed once the server is created.
        bus->m_server =
            g_dbus_server_new_sync(("unix:path=" + socket).c_str(), G_DBUS_SERVER_FLAGS_NONE, guid,
                                   nullptr, nullptr, &error);
        g_free(guid);
        if (!bus->m_server) {
            failure = error->message;
            g_clear_error(&error);
            return;
        }
        g_signal_connect(bus->m_server, "new-connection", G_CALLBACK(on_new_connection), bus.get());
        g_dbus_server_start(bus->m_server);
    });
    if (!failure.empty())
        return platform::fail("the test bus cannot listen: " + failure);
    return bus;
}

UnansweringBusDouble::~UnansweringBusDouble() {
    // Stopping the server and listener first keeps new connections from arriving while the list is
    // emptied.
    m_loop.run([this] {
        if (m_server) {
            g_dbus_server_stop(m_server);
            g_object_unref(m_server);
        }
        if (m_listener) {
            g_socket_service_stop(m_listener);
            g_socket_listener_close(G_SOCKET_LISTENER(m_listener));
            g_object_unref(m_listener);
        }
        for (GObject* connection : m_connections) {
            // The list holds both kinds: plain socket connections from total mode, which are only
            // released, and D-Bus connections, which are closed first.
            if (G_IS_DBUS_CONNECTION(connection))
                g_dbus_connection_close_sync(G_DBUS_CONNECTION(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        m_connections.clear();
    });
}

std::string UnansweringBusDouble::address() const {
    return "unix:path=" + (m_dir / "bus").string();
}

bool UnansweringBusDouble::wait_for_request_name(std::chrono::milliseconds timeout) const {
    // Polls the flag, which the filter sets from GDBus's worker thread.
    return wait_until([this] { return m_request_name_seen.load(); }, timeout);
}

// Returning TRUE claims the connection, so no other handler takes it.
gboolean UnansweringBusDouble::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                           gpointer self) {
    // Held open and never read: the caller waits for the authentication's answer.
    static_cast<UnansweringBusDouble*>(self)->m_connections.push_back(
        G_OBJECT(g_object_ref(connection)));
    return TRUE;
}

gboolean UnansweringBusDouble::on_new_connection(GDBusServer*, GDBusConnection* connection,
                                                 gpointer self) {
    auto* bus = static_cast<UnansweringBusDouble*>(self);
    bus->m_connections.push_back(G_OBJECT(g_object_ref(connection)));
    // The filter sees every message before GDBus dispatches it; no destroy notify is given, so bus
    // must outlive the connection, which the destructor closes.
    g_dbus_connection_add_filter(connection, on_message, bus, nullptr);
    return TRUE;
}

// Runs on GDBus's worker thread for every message; each is answered here or dropped.
GDBusMessage* UnansweringBusDouble::on_message(GDBusConnection* connection, GDBusMessage* message,
                                               gboolean incoming, gpointer self) {
    // Outgoing messages, including the replies sent below, pass through unchanged.
    if (!incoming)
        return message;
    auto* bus = static_cast<UnansweringBusDouble*>(self);
    // Signals, replies and calls flagged no-reply are swallowed without an answer.
    const bool wants_reply =
        g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        !(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    if (wants_reply) {
        std::string_view destination(
            g_dbus_message_get_destination(message) ? g_dbus_message_get_destination(message) : "");
        std::string_view member(
            g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "");
        // Only calls to the bus itself are emulated; any other destination gets ServiceUnknown, as
        // if no peer existed.
        if (destination != kBus) {
            reply_error(connection, message, "org.freedesktop.DBus.Error.ServiceUnknown");
        } else if (member == "Hello") {
            // Each Hello takes the next counter value as a unique name: 4 gives ":1.4".
            std::string name = ":1." + std::to_string(bus->m_next_name++);
            reply(connection, message, g_variant_new("(s)", name.c_str()));
        } else if (member == "RequestName") {
            // Recorded, never answered: the caller waits for the bus's decision.
            bus->m_request_name_seen = true;
        } else if (member == "AddMatch" || member == "RemoveMatch") {
            reply(connection, message, nullptr);
        } else if (member == "NameHasOwner") {
            // Every name is reported unowned, so a client looking for a peer finds none.
            reply(connection, message, g_variant_new("(b)", FALSE));
        } else if (member == "ListNames" || member == "ListActivatableNames") {
            reply(connection, message, g_variant_new("(@as)", g_variant_new_strv(nullptr, 0)));
        } else if (member == "GetNameOwner") {
            reply_error(connection, message, "org.freedesktop.DBus.Error.NameHasNoOwner");
        } else {
            reply_error(connection, message, "org.freedesktop.DBus.Error.ServiceUnknown");
        }
    }
    // The filter owns the incoming message; unreffing it and returning nullptr drops it, so GDBus
    // never dispatches it.
    g_object_unref(message);
    return nullptr;
}

}  // namespace testsupport
