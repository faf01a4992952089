/*
 * Helpers around the session bus for the bus test doubles. open_session_connection opens a private
 * connection that registers with the bus, giving it a unique name of its own, and that does not
 * end the process if the bus closes it. request_bus_name claims a well-known name on such a
 * connection. The two wait functions each open a fresh connection, poll the name's owner every 25
 * ms through the private name_owner call, and close the connection before returning.
 */
#include "support/session_bus.hpp"

#include "base/gerror.hpp"
#include "support/wait.hpp"

namespace testsupport {

namespace {

// The owner of `name`, or an empty text when it has none.
platform::Result<std::string> name_owner(GDBusConnection* connection, const std::string& name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // "Has no owner" is an expected answer, given back as an empty string; any other failure is an
    // error.
    if (!reply) {
        if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
            g_error_free(error);
            return std::string();
        }
        return std::unexpected(platform::take_gerror(error));
    }
    const char* owner = nullptr;
    // "&s" borrows the string inside the reply, so it is copied into `result` before the reply is
    // freed.
    g_variant_get(reply, "(&s)", &owner);
    std::string result = owner;
    g_variant_unref(reply);
    return result;
}

}  // namespace

platform::Result<platform::GObjectPtr<GDBusConnection>> open_session_connection() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address)
        return std::unexpected(platform::take_gerror(error));
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection)
        return std::unexpected(platform::take_gerror(error));
    // A test double must not take the test program down when the bus goes first.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return platform::GObjectPtr<GDBusConnection>::adopt(connection);
}

platform::Result<void> request_bus_name(GDBusConnection* connection, const std::string& name) {
    // Without the queue flag the request fails at once instead of waiting in line for a name
    // someone else holds.
    constexpr guint32 kDoNotQueue = 4;
    constexpr guint32 kPrimaryOwner = 1;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply)
        return std::unexpected(platform::take_gerror(error));
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    // Any outcome other than becoming the primary owner counts as failure.
    if (outcome != kPrimaryOwner)
        return platform::fail("bus name " + name + " is owned by someone else");
    return {};
}

platform::Result<std::string> wait_for_bus_name_owner(const std::string& name,
                                                      std::chrono::milliseconds timeout) {
    auto connection = TRY(open_session_connection());
    std::string owner;
    // Starts as a timeout message and is replaced by the latest call error, so a timeout after
    // failing calls reports the real cause.
    platform::Error last_error("bus name " + name + " has no owner after " +
                               std::to_string(timeout.count()) + " ms");
    wait_until(
        [&] {
            auto current = name_owner(connection.get(), name);
            if (!current) {
                last_error = current.error();
                return false;
            }
            owner = *current;
            // An empty owner means none yet, so polling continues.
            return !owner.empty();
        },
        timeout, 25ms);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (owner.empty())
        return std::unexpected(last_error);
    return owner;
}

bool wait_for_bus_name_released(const std::string& name, std::chrono::milliseconds timeout) {
    auto connection = open_session_connection();
    // Without a connection the release cannot be seen, so it reports false.
    if (!connection)
        return false;
    const bool released = wait_until(
        [&] {
            auto current = name_owner(connection->get(), name);
            // A failed call counts as not released; only an empty owner ends the wait.
            return current && current->empty();
        },
        timeout, 25ms);
    g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
    return released;
}

std::string print_variant(GVariant* value) {
    if (!value)
        return "";
    // TRUE adds type annotations, so an empty string array prints as "@as []" rather than "[]".
    gchar* text = g_variant_print(value, TRUE);
    std::string result = text;
    g_free(text);
    return result;
}

}  // namespace testsupport
