#include "services/notify_call.hpp"

#include <gio/gio.h>

#include "base/async_runtime.hpp"

namespace platform {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

std::string valid_utf8(const std::string& text) {
    gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(repaired);
    g_free(repaired);
    return out;
}

}  // namespace

NotifyCall make_notify_call(const std::string& executable_name, std::string title,
                            std::string body) {
    NotifyCall call;
    call.app_name = executable_name;
    call.app_icon = executable_name;
    call.summary = std::move(title);
    call.body = std::move(body);
    return call;
}

GVariant* notify_parameters(const NotifyCall& call) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const std::string& action : call.actions) {
        g_variant_builder_add(&actions, "s", valid_utf8(action).c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    return g_variant_new("(susssasa{sv}i)", valid_utf8(call.app_name).c_str(), call.replaces_id,
                         valid_utf8(call.app_icon).c_str(), valid_utf8(call.summary).c_str(),
                         valid_utf8(call.body).c_str(), &actions, &hints, call.expire_timeout);
}

void send_notification(NotifyCall call) {
    AsyncRuntime::shared().spawn([call = std::move(call)] {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            g_clear_error(&error);
            return;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kBusName, kObjectPath, kInterface, "Notify", notify_parameters(call),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply)
            g_variant_unref(reply);
        g_clear_error(&error);
        g_object_unref(bus);
    });
}

}  // namespace platform
