/*
 * Starts a private dbus-daemon as a child process on a socket in the object's temporary folder,
 * and checks readiness by polling, over fresh connections, whether a name has an owner. start()
 * fails with the daemon's standard error when the bus's own name never appears within ten seconds.
 */
#include "support/private_bus_daemon.hpp"

#include <gio/gio.h>
#include <signal.h>

#include "support/wait.hpp"

namespace testsupport {
namespace {

// Whether `name` has an owner, asked on a connection of its own; false when the bus does not
// answer.
bool has_owner(const std::string& address, const std::string& name) {
    // A new connection for each poll, so a daemon that is not yet listening just yields false and
    // the next poll retries.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection)
        return false;
    // Five seconds per call caps a single poll when the bus accepts a connection but does not
    // reply.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

}  // namespace

platform::Result<std::unique_ptr<PrivateBusDaemon>> PrivateBusDaemon::start() {
    gchar* found = g_find_program_in_path("dbus-daemon");
    if (!found)
        return platform::fail("dbus-daemon is not installed (scripts/setup.sh installs dbus)");
    std::unique_ptr<PrivateBusDaemon> bus(new PrivateBusDaemon());
    // m_folder is declared before m_run, so the folder holding the socket is destroyed only after
    // the run object.
    bus->m_address = "unix:path=" + (bus->m_folder / "bus").string();
    ProgramOptions options;
    options.program = found;
    g_free(found);
    options.args = {"--session", "--nofork", "--nopidfile", "--address=" + bus->m_address};
    bus->m_run = TRY(ProgramRun::start(options));
    // The bus itself always has an owner for its own name once it takes connections.
    if (!bus->wait_for_name("org.freedesktop.DBus", 10s))
        return platform::fail("dbus-daemon did not start: " + bus->m_run->standard_error());
    return bus;
}

bool PrivateBusDaemon::wait_for_name(const std::string& name,
                                     std::chrono::milliseconds timeout) const {
    // Polls every 100 ms until the name is owned or the timeout passes.
    return wait_until([&] { return has_owner(m_address, name); }, timeout, 100ms);
}

void PrivateBusDaemon::kill() {
    // Returns at once when no daemon was started.
    if (!m_run)
        return;
    ::kill(m_run->pid(), SIGKILL);
    (void)m_run->wait_exit(10s);
}

}  // namespace testsupport
