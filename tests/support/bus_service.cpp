/*
 * Exports one D-Bus object on a private session connection and passes its method calls and
 * property reads to the test's handlers. create does its bus work in two loop.run steps: first it
 * opens the connection, then it registers the object. The name request goes into the first step or
 * the second, depending on export_late. The destructor unregisters and closes on the same loop.
 * emit_signal sends from the stored path and interface.
 */
#include "support/bus_service.hpp"

#include <thread>

#include "base/gerror.hpp"
#include "support/session_bus.hpp"

namespace testsupport {

// Static trampoline registered in the vtable; `self` is the BusService given as user data at
// registration. With no method handler, every call gets UnknownMethod at once, so a caller never
// waits for a reply. A null sender (no bus in between) reaches the handler as an empty string.
void BusService::on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                const gchar* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<BusService*>(self);
    if (!service->m_handlers.method) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no methods here");
        return;
    }
    service->m_handlers.method(invocation, sender ? sender : "", method, parameters);
}

// A missing handler and a null result both become UNKNOWN_PROPERTY, because GDBus expects `error`
// to be set whenever the getter returns null.
GVariant* BusService::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError** error, gpointer self) {
    auto* service = static_cast<BusService*>(self);
    GVariant* value =
        service->m_handlers.property ? service->m_handlers.property(property) : nullptr;
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return value;
}

platform::Result<std::unique_ptr<BusService>> BusService::create(
    LoopThread& loop, const std::string& bus_name, const std::string& object_path,
    const std::string& introspection_xml, Handlers handlers,
    std::optional<std::chrono::milliseconds> export_late) {
    // Built with `new` because the constructor is private, which rules out make_unique.
    std::unique_ptr<BusService> service(new BusService(loop, std::move(handlers)));
    platform::Result<void> outcome;
    // Each step's lambda reports through `outcome`, which is checked before the next step starts.
    loop.run([&] {
        auto connection = open_session_connection();
        if (!connection) {
            outcome = std::unexpected(connection.error());
            return;
        }
        service->m_connection = std::move(*connection);
        // Late export: the name is taken here, before the object exists.
        if (export_late)
            outcome = request_bus_name(service->m_connection.get(), bus_name);
    });
    if (!outcome)
        return std::unexpected(outcome.error());
    // The wait happens on the calling thread, so the loop stays free to serve calls, which find no
    // object yet.
    if (export_late)
        std::this_thread::sleep_for(*export_late);
    loop.run([&] {
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml.c_str(), &error);
        if (!node) {
            outcome = std::unexpected(platform::take_gerror(error));
            return;
        }
        // Static because the registration keeps the vtable's address while the object stays
        // exported. The null property setter makes every property read-only.
        static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
        // The name is copied out before the node info is released below. Only the first interface
        // of the XML is exported.
        service->m_interface = node->interfaces[0]->name;
        service->m_object_path = object_path;
        service->m_registration = g_dbus_connection_register_object(
            service->m_connection.get(), object_path.c_str(), node->interfaces[0], &vtable,
            service.get(), nullptr, &error);
        g_dbus_node_info_unref(node);
        if (!service->m_registration) {
            outcome = std::unexpected(platform::take_gerror(error));
            return;
        }
        // Normal order: the name is taken only after registration, so the object is already there
        // when the name appears.
        if (!export_late)
            outcome = request_bus_name(service->m_connection.get(), bus_name);
    });
    if (!outcome)
        return std::unexpected(outcome.error());
    return service;
}

// If create failed before a connection was opened, there is nothing to undo. A registration id of
// 0 means the object was never exported.
BusService::~BusService() {
    m_loop.run([&] {
        if (!m_connection)
            return;
        if (m_registration)
            g_dbus_connection_unregister_object(m_connection.get(), m_registration);
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
        m_connection.reset();
    });
}

void BusService::emit_signal(const std::string& signal, GVariant* parameters) {
    // The null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(m_connection.get(), nullptr, m_object_path.c_str(),
                                  m_interface.c_str(), signal.c_str(), parameters, nullptr);
}

}  // namespace testsupport
