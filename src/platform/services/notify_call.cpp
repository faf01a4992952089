#include "services/notify_call.hpp"

#include <gio/gio.h>

#include <memory>
#include <thread>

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

namespace {

// One thread, started on first use, whose own main context runs every Notify call from
// start to end without ever waiting: the bus connection and the call are both asynchronous,
// and their completions arrive here. A notification server that accepts the call but never
// answers therefore holds nothing but a pending reply, and no worker of the run time.
class NotificationSender {
public:
    static NotificationSender& shared() {
        // Never destroyed: a call may still be pending when the process ends.
        static NotificationSender* sender = new NotificationSender();
        return *sender;
    }

    void send(NotifyCall call) {
        // Attached rather than invoked: an invocation may run at once on the calling thread,
        // whose context would then receive the completions.
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, on_send, new NotifyCall(std::move(call)), delete_call);
        g_source_attach(source, m_context);
        g_source_unref(source);
    }

private:
    NotificationSender() : m_context(g_main_context_new()) {
        std::thread([context = m_context] {
            g_main_context_push_thread_default(context);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    }

    static void delete_call(gpointer call) { delete static_cast<NotifyCall*>(call); }

    static gboolean on_send(gpointer data) {
        // Runs on the sender's thread, so the asynchronous calls below complete there.
        auto* call = new NotifyCall(*static_cast<NotifyCall*>(data));
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, call);
        return G_SOURCE_REMOVE;
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus)
            return;
        g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify",
                               notify_parameters(*call), G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_reply, nullptr);
        g_object_unref(bus);
    }

    // The id and any error are dropped: no caller waits for either.
    static void on_reply(GObject* bus, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (reply)
            g_variant_unref(reply);
    }

    GMainContext* m_context;
};

}  // namespace

void send_notification(NotifyCall call) {
    NotificationSender::shared().send(std::move(call));
}

}  // namespace platform
