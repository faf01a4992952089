/*
 * Builds the bus name and object path for the single-instance hand-over, and does the second
 * launch's part of it. That part reads the current folder, turns each argument and the folder into
 * bus text, and sends them in one synchronous ExecuteCallback call on the session bus. A failure
 * only logs a warning.
 */
#include "services/single_instance_bus.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>

#include "base/gobject_ptr.hpp"
#include "base/utf8.hpp"

namespace platform {

std::string single_instance_bus_name(std::string_view identifier) {
    return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_object_path(std::string_view bus_name) {
    std::string path = "/";
    // "my-app.id.SingleInstance" gives "/my_app/id/SingleInstance".
    for (char c : bus_name) {
        if (c == '.') {
            path += '/';
        } else if (c == '-') {
            path += '_';
        } else {
            path += c;
        }
    }
    return path;
}

namespace {

// Bus strings cannot hold NUL, so it is replaced as an ill-formed byte would be.
std::string bus_text(std::string_view raw) {
    return repair_utf8(raw, NulByte::replaced);
}

}  // namespace

std::string current_folder_text() {
    std::string buffer(4096, '\0');
    // Starts at 4096 bytes and doubles on ERANGE; the last size tried is 2 MiB, after which the
    // folder counts as unreadable and is empty.
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            // getcwd fills only part of the buffer, so it is cut at the first NUL.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return bus_text(buffer);
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

void hand_over_to_running_instance(const std::string& bus_name, const std::string& object_path,
                                   const std::vector<std::string>& raw_args,
                                   const std::string& cwd) {
    GError* error = nullptr;
    auto bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        g_warning("the running instance was not reached: no session bus: %s", error->message);
        g_clear_error(&error);
        return;
    }
    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
    for (const std::string& arg : raw_args) {
        g_variant_builder_add(&argv, "s", bus_text(arg).c_str());
    }
    // A timeout of -1 leaves GDBus's default timeout in force.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), bus_name.c_str(), object_path.c_str(), kSingleInstanceInterface,
        kSingleInstanceMethod, g_variant_new("(ass)", &argv, bus_text(cwd).c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply)
        g_variant_unref(reply);
    if (error)
        g_warning("the running instance was not reached: %s", error->message);
    g_clear_error(&error);
}

}  // namespace platform
