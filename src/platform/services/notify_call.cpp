#include "services/notify_call.hpp"

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "base/context_thread.hpp"
#include "base/gobject_ptr.hpp"
#include "base/utf8.hpp"

namespace platform {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Bus strings cannot hold NUL, so it is replaced as an ill-formed byte would be.
std::string bus_text(std::string_view text) {
    return repair_utf8(text, NulByte::replaced);
}

}  // namespace

std::string escape_body_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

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
        g_variant_builder_add(&actions, "s", bus_text(action).c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    return g_variant_new("(susssasa{sv}i)", bus_text(call.app_name).c_str(), call.replaces_id,
                         bus_text(call.app_icon).c_str(), bus_text(call.summary).c_str(),
                         bus_text(call.body).c_str(), &actions, &hints, call.expire_timeout);
}

namespace {

// The server's own name for markup in the body.
constexpr const char* kBodyMarkup = "body-markup";

// One thread, started on first use, whose own main context runs every Notify call from
// start to end without ever waiting: the bus connection and the calls are all asynchronous,
// and their completions arrive here. A notification server that accepts the call but never
// answers therefore holds nothing but a pending reply, and no worker of the run time.
//
// Before the first call to a server its capabilities are asked, once; the calls made
// meanwhile wait for the answer. A new owner of the server's name is another server (dunst
// restarted, or replaced), so the answer is forgotten when the name changes hands.
class NotificationSender {
public:
    static NotificationSender& shared() {
        // Never destroyed: a call may still be pending when the process ends.
        static NotificationSender* sender = new NotificationSender();
        return *sender;
    }

    void send(NotifyCall call) {
        // Begun on the sender's thread, so that the asynchronous calls complete there.
        m_thread->post([call = std::move(call)]() mutable {
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new NotifyCall(std::move(call)));
        });
    }

private:
    // What the current server said of markup in the body. Sender thread only.
    enum class Markup { unknown, asking, read, not_read };

    NotificationSender() : m_thread(ContextThread::start("notify")) {}

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
        GError* error = nullptr;
        auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
        if (!bus) {
            g_warning("a notification was not shown: no session bus: %s", error->message);
            g_clear_error(&error);
            return;
        }
        shared().deliver(bus.get(), std::move(*call));
    }

    void deliver(GDBusConnection* bus, NotifyCall call) {
        watch_server(bus);
        switch (m_markup) {
            case Markup::read:
                notify(bus, std::move(call), Escape::yes);
                return;
            case Markup::not_read:
                notify(bus, std::move(call), Escape::no);
                return;
            case Markup::asking:
                m_waiting.push_back(std::move(call));
                return;
            case Markup::unknown:
                break;
        }
        m_waiting.push_back(std::move(call));
        m_markup = Markup::asking;
        g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               on_capabilities, nullptr);
    }

    static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        shared().take_capabilities(G_DBUS_CONNECTION(bus), reply);
        if (reply)
            g_variant_unref(reply);
    }

    void take_capabilities(GDBusConnection* bus, GVariant* reply) {
        // A server that does not answer the question may still read markup: its calls go
        // out escaped, which shows entities at worst and never turns page text into links
        // or images. Nothing is kept, so the next call asks again.
        Escape escape = Escape::yes;
        m_markup = Markup::unknown;
        if (reply) {
            GVariantIter* capabilities = nullptr;
            g_variant_get(reply, "(as)", &capabilities);
            bool markup = false;
            const char* capability = nullptr;
            while (g_variant_iter_next(capabilities, "&s", &capability))
                markup = markup || g_strcmp0(capability, kBodyMarkup) == 0;
            g_variant_iter_free(capabilities);
            m_markup = markup ? Markup::read : Markup::not_read;
            escape = markup ? Escape::yes : Escape::no;
        }
        std::vector<NotifyCall> waiting = std::move(m_waiting);
        m_waiting.clear();
        for (NotifyCall& call : waiting)
            notify(bus, std::move(call), escape);
    }

    enum class Escape { no, yes };

    static void notify(GDBusConnection* bus, NotifyCall call, Escape escape) {
        if (escape == Escape::yes)
            call.body = escape_body_markup(call.body);
        g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify",
                               notify_parameters(call), G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_reply, nullptr);
    }

    // Follows the owner of the server's name on this connection, so that an answer about
    // one server is never applied to the next.
    void watch_server(GDBusConnection* bus) {
        if (bus == m_watched_bus)
            return;
        if (m_watch)
            g_bus_unwatch_name(m_watch);
        m_watched_bus = bus;
        m_owner.clear();
        if (m_markup != Markup::asking)
            m_markup = Markup::unknown;
        m_watch =
            g_bus_watch_name_on_connection(bus, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_name_appeared, on_name_vanished, nullptr, nullptr);
    }

    static void on_name_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
        auto& sender = shared();
        // The first owner seen is the one asked (or about to be); only a change forgets.
        if (!sender.m_owner.empty() && sender.m_owner != owner)
            sender.forget_server();
        sender.m_owner = owner ? owner : "";
    }

    static void on_name_vanished(GDBusConnection*, const gchar*, gpointer) {
        auto& sender = shared();
        if (!sender.m_owner.empty())
            sender.forget_server();
        sender.m_owner.clear();
    }

    void forget_server() {
        if (m_markup != Markup::asking)
            m_markup = Markup::unknown;
    }

    // No caller waits for the id or an error; a notification that was not shown is logged,
    // never with its text, which may be the page's.
    static void on_reply(GObject* bus, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply)
            g_variant_unref(reply);
        if (error)
            g_warning("a notification was not shown: %s", error->message);
        g_clear_error(&error);
    }

    // Never stopped, like the sender itself.
    std::unique_ptr<ContextThread> m_thread;
    // The rest is the sender thread's alone.
    Markup m_markup = Markup::unknown;
    std::vector<NotifyCall> m_waiting;
    // Compared, never used: the connection the watch was made on, which the watch keeps.
    GDBusConnection* m_watched_bus = nullptr;
    guint m_watch = 0;
    std::string m_owner;
};

}  // namespace

void send_notification(NotifyCall call) {
    NotificationSender::shared().send(std::move(call));
}

}  // namespace platform
