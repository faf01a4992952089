#include "ui/tray_registration.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>

#include "base/gobject_ptr.hpp"

namespace platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

bool lists_item(GVariant* items, const std::string& unique_name, const std::string& item_path) {
    GVariantIter iter;
    g_variant_iter_init(&iter, items);
    const char* entry = nullptr;
    bool found = false;
    // A watcher lists an item as its owner's name followed by its path, or as the name alone
    // when it was registered by name.
    while (g_variant_iter_next(&iter, "&s", &entry)) {
        if (entry == unique_name + item_path || entry == unique_name)
            found = true;
    }
    return found;
}

}  // namespace

struct TrayRegistration::State {
    GObjectPtr<GDBusConnection> bus;
    std::string item_path;
    guint watch = 0;
    guint timer = 0;
    // The watcher's present owner, empty while there is none. A reply that comes for an
    // earlier owner (the generation tells) is not acted on.
    std::string owner;
    std::uint64_t generation = 0;
    std::chrono::milliseconds wait = kFirstLook;
    bool stopped = false;
};

namespace {

using State = TrayRegistration::State;

// What an asynchronous call carries: the state kept alive until the reply, and the watcher
// owner's generation it was made for.
struct Pending {
    std::shared_ptr<State> state;
    std::uint64_t generation;
    // Whether the watcher's list can tell if a registration took.
    bool verifiable = true;

    bool stale() const { return state->stopped || generation != state->generation; }
};

void look(const std::shared_ptr<State>& state);

gboolean on_timer(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<State>*>(data);
    if (auto state = weak->lock()) {
        state->timer = 0;
        look(state);
    }
    return G_SOURCE_REMOVE;
}

void look_after(const std::shared_ptr<State>& state, std::chrono::milliseconds delay) {
    if (state->timer != 0)
        g_source_remove(state->timer);
    state->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                      on_timer, new std::weak_ptr<State>(state), [](gpointer data) {
                                          delete static_cast<std::weak_ptr<State>*>(data);
                                      });
}

void retry_later(const std::shared_ptr<State>& state) {
    look_after(state, state->wait);
    state->wait = std::min(state->wait * 2, TrayRegistration::kLongestWait);
}

void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    // Refused until a watcher serves its object: tried again with a growing wait.
    if (error)
        g_debug("the tray's registration was refused: %s", error->message);
    g_clear_error(&error);
    if (reply)
        g_variant_unref(reply);
    if (pending->stale())
        return;
    if (!reply) {
        retry_later(pending->state);
        return;
    }
    // Accepted: the watcher's list says whether the item is back (the waits still grow, in
    // case a watcher accepts and never lists). A watcher that keeps no list cannot say, and
    // one accepted registration has to do.
    if (pending->verifiable)
        retry_later(pending->state);
    else
        pending->state->wait = TrayRegistration::kFirstLook;
}

void register_item(const std::shared_ptr<State>& state, bool verifiable) {
    g_dbus_connection_call(state->bus.get(), state->owner.c_str(), kWatcherPath, kWatcherInterface,
                           "RegisterStatusNotifierItem",
                           g_variant_new("(s)", state->item_path.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_registered,
                           new Pending{state, state->generation, verifiable});
}

void on_listed(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    g_clear_error(&error);
    if (pending->stale()) {
        if (reply)
            g_variant_unref(reply);
        return;
    }
    State& state = *pending->state;
    const bool has_list = reply != nullptr;
    bool listed = false;
    if (reply) {
        GVariant* items = nullptr;
        g_variant_get(reply, "(v)", &items);
        const char* unique_name = g_dbus_connection_get_unique_name(state.bus.get());
        listed = g_variant_is_of_type(items, G_VARIANT_TYPE("as")) && unique_name &&
                 lists_item(items, unique_name, state.item_path);
        g_variant_unref(items);
        g_variant_unref(reply);
    }
    if (listed) {
        state.wait = TrayRegistration::kFirstLook;
        return;
    }
    // Not listed, or no list to read (a watcher that keeps none, or one that has taken its
    // name but serves no object yet, which refuses the registration as well): register.
    register_item(pending->state, has_list);
}

void look(const std::shared_ptr<State>& state) {
    if (state->owner.empty())
        return;
    g_dbus_connection_call(
        state->bus.get(), state->owner.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", kWatcherInterface, "RegisteredStatusNotifierItems"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_listed,
        new Pending{state, state->generation});
}

}  // namespace

std::unique_ptr<TrayRegistration> TrayRegistration::start(GDBusConnection* bus,
                                                          std::string item_path) {
    if (!bus)
        return nullptr;
    auto state = std::make_shared<State>();
    state->bus = GObjectPtr<GDBusConnection>::borrow(bus);
    state->item_path = std::move(item_path);
    auto* weak = new std::weak_ptr<State>(state);
    state->watch = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
            auto alive = static_cast<std::weak_ptr<State>*>(data)->lock();
            if (!alive || alive->owner == owner)
                return;
            alive->owner = owner;
            ++alive->generation;
            alive->wait = kFirstLook;
            look_after(alive, kFirstLook);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto alive = static_cast<std::weak_ptr<State>*>(data)->lock();
            if (!alive)
                return;
            alive->owner.clear();
            ++alive->generation;
            if (alive->timer != 0)
                g_source_remove(alive->timer);
            alive->timer = 0;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    return std::unique_ptr<TrayRegistration>(new TrayRegistration(std::move(state)));
}

TrayRegistration::~TrayRegistration() {
    m_state->stopped = true;
    g_bus_unwatch_name(m_state->watch);
    if (m_state->timer != 0)
        g_source_remove(m_state->timer);
    m_state->timer = 0;
}

std::string indicator_item_path(const std::string& indicator_id) {
    std::string path = "/org/ayatana/NotificationItem/";
    for (char c : indicator_id) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        path += plain ? c : '_';
    }
    return path;
}

}  // namespace platform
