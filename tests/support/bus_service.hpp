// One object exported on a private session-bus connection under a well-known name: the
// common part of the bus test doubles. Its handlers run on the given loop's thread.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/gobject_ptr.hpp"
#include "support/loop_thread.hpp"

namespace testsupport {

class BusService {
public:
    struct Handlers {
        // Must answer the invocation (return a value or an error).
        std::function<void(GDBusMethodInvocation* invocation, const std::string& sender,
                           const std::string& method, GVariant* parameters)>
            method;
        // Returns a new (floating) value, or null for a property it does not know.
        std::function<GVariant*(const std::string& property)> property;
    };

    // Exports the first interface of `introspection_xml` at `object_path` before it takes
    // `bus_name`, so that whoever sees the name appear finds the object already there. With
    // `export_late`, the name is taken first and the object exported that long after, as a
    // service that is slow to set up does; calls meanwhile find no object.
    static platform::Result<std::unique_ptr<BusService>> create(
        LoopThread& loop, const std::string& bus_name, const std::string& object_path,
        const std::string& introspection_xml, Handlers handlers,
        std::optional<std::chrono::milliseconds> export_late = std::nullopt);
    // Unexports the object and closes the connection, which releases the name.
    ~BusService();

    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    GDBusConnection* connection() const { return m_connection.get(); }
    const std::string& interface_name() const { return m_interface; }

    // Emits a signal of the exported interface from the exported object. Any thread.
    void emit_signal(const std::string& signal, GVariant* parameters);

private:
    BusService(LoopThread& loop, Handlers handlers)
        : m_loop(loop), m_handlers(std::move(handlers)) {}

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer self);

    LoopThread& m_loop;
    Handlers m_handlers;
    platform::GObjectPtr<GDBusConnection> m_connection;
    std::string m_object_path;
    std::string m_interface;
    guint m_registration = 0;
};

}  // namespace testsupport
