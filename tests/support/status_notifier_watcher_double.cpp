/*
 * Serves a StatusNotifierWatcher on the test bus through a BusService whose method and property
 * handlers call back into this object. A RegisterStatusNotifierItem call resolves its argument
 * into a bus name and object path. It adds that pair to the registration log and, once per pair,
 * to the live item list. It then starts one name watch per owner, so that when the owner leaves
 * the bus its items are removed and StatusNotifierItemUnregistered is emitted. Both lists sit
 * behind m_mutex and every change wakes m_changed, so test threads can read copies or wait on them
 * while handlers update them.
 */
#include "support/status_notifier_watcher_double.hpp"

#include <algorithm>

namespace testsupport {

namespace {

// Introspection data handed to BusService: the two register methods, three read-only properties
// answered by on_property, and the three signals this double emits.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg type="s" name="service" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg type="s" name="service" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered">
      <arg type="s" name="service"/>
    </signal>
    <signal name="StatusNotifierItemUnregistered">
      <arg type="s" name="service"/>
    </signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// The default object path of the item specification, for items registered by bus name.
constexpr const char* kDefaultItemPath = "/StatusNotifierItem";

// Heap-allocated user data for one name watch; the free callback given in watch_owner deletes it
// when GIO drops the watch.
struct VanishContext {
    StatusNotifierWatcherDouble* watcher;
    std::string bus_name;
};

}  // namespace

platform::Result<std::unique_ptr<StatusNotifierWatcherDouble>> StatusNotifierWatcherDouble::create(
    std::optional<std::chrono::milliseconds> export_late) {
    std::unique_ptr<StatusNotifierWatcherDouble> watcher(new StatusNotifierWatcherDouble());
    BusService::Handlers handlers;
    // The lambdas capture the raw pointer rather than the unique_ptr, so they stay valid when the
    // pointer is moved into the returned Result.
    handlers.method = [raw = watcher.get()](GDBusMethodInvocation* invocation,
                                            const std::string& sender, const std::string& method,
                                            GVariant* parameters) {
        raw->on_method(invocation, sender, method, parameters);
    };
    handlers.property = [raw = watcher.get()](const std::string& property) {
        return raw->on_property(property);
    };
    // If TRY returns early, the half-built watcher is destroyed with no name watches and a null
    // m_service, which the destructor handles.
    watcher->m_service = TRY(BusService::create(watcher->m_loop, kBusName, kObjectPath,
                                                kInterfaceXml, handlers, export_late));
    return watcher;
}

StatusNotifierWatcherDouble::~StatusNotifierWatcherDouble() {
    // Watches are removed on the loop thread, the only thread that touches m_owner_watches;
    // removing each one lets GIO free its VanishContext.
    m_loop.run([&] {
        for (const auto& [name, id] : m_owner_watches)
            g_bus_unwatch_name(id);
        m_owner_watches.clear();
    });
    // Reset explicitly so the service is gone before the item lists, mutex and condition variable
    // its handlers use are destroyed.
    m_service.reset();
}

// Bus name and path joined without a separator: ":1.42" and "/StatusNotifierItem" give
// ":1.42/StatusNotifierItem", the form used in signals and RegisteredStatusNotifierItems.
std::string StatusNotifierWatcherDouble::describe(const StatusNotifierItemRef& item) {
    return item.bus_name + item.object_path;
}

void StatusNotifierWatcherDouble::on_method(GDBusMethodInvocation* invocation,
                                            const std::string& sender, const std::string& method,
                                            GVariant* parameters) {
    // RegisterStatusNotifierHost only triggers the host signal; it and any other method get an
    // empty reply.
    if (method != "RegisterStatusNotifierItem") {
        if (method == "RegisterStatusNotifierHost")
            m_service->emit_signal("StatusNotifierHostRegistered", nullptr);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    const char* service = nullptr;
    // "&s" borrows the string from parameters, so it is copied into registered_as before
    // parameters can go away.
    g_variant_get(parameters, "(&s)", &service);
    // The argument is an object path on the caller's connection, or a bus name whose item
    // sits at the default path.
    StatusNotifierItemRef item;
    item.registered_as = service;
    // From sender ":1.7", "/tray/x" gives (":1.7", "/tray/x"), while "org.example.Tray" gives
    // ("org.example.Tray", "/StatusNotifierItem").
    if (item.registered_as.starts_with("/")) {
        item.bus_name = sender;
        item.object_path = item.registered_as;
    } else {
        item.bus_name = item.registered_as;
        item.object_path = kDefaultItemPath;
    }
    {
        std::lock_guard lock(m_mutex);
        m_registrations.push_back(item);
        // Every call is logged, but the live list keeps one entry per bus name and path, so a
        // repeat leaves items() unchanged and keeps the first registered_as.
        const bool known = std::any_of(m_items.begin(), m_items.end(), [&](const auto& existing) {
            return existing.bus_name == item.bus_name && existing.object_path == item.object_path;
        });
        if (!known)
            m_items.push_back(item);
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    m_changed.notify_all();
    // Runs before the reply is sent; a name that is already watched is skipped inside watch_owner.
    watch_owner(item.bus_name);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    m_service->emit_signal("StatusNotifierItemRegistered",
                           g_variant_new("(s)", describe(item).c_str()));
}

GVariant* StatusNotifierWatcherDouble::on_property(const std::string& property) {
    // The double always claims a host is present, so items register without any panel; unknown
    // properties fall through to nullptr.
    if (property == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion")
        return g_variant_new_int32(0);
    if (property == "RegisteredStatusNotifierItems") {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        // items() copies the list under the lock, so the builder runs unlocked.
        for (const auto& item : items())
            g_variant_builder_add(&builder, "s", describe(item).c_str());
        return g_variant_builder_end(&builder);
    }
    return nullptr;
}

void StatusNotifierWatcherDouble::watch_owner(const std::string& bus_name) {
    // One watch per bus name: items under one owner share it, and it stays after they are gone,
    // until the destructor.
    if (m_owner_watches.contains(bus_name))
        return;
    auto* context = new VanishContext{this, bus_name};
    // Only the vanished callback is set; GIO also calls it when the name has no owner as the watch
    // starts, which drops an item whose owner is already gone.
    m_owner_watches[bus_name] = g_bus_watch_name_on_connection(
        m_service->connection(), bus_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* vanished = static_cast<VanishContext*>(data);
            vanished->watcher->on_owner_vanished(vanished->bus_name);
        },
        context, [](gpointer data) { delete static_cast<VanishContext*>(data); });
}

void StatusNotifierWatcherDouble::on_owner_vanished(const std::string& bus_name) {
    std::vector<StatusNotifierItemRef> gone;
    {
        std::lock_guard lock(m_mutex);
        // stable_partition keeps survivors at the front in registration order and moves this
        // owner's items to the tail; with items from A, B, A, vanishing A leaves [B] and gone [A,
        // A].
        auto first = std::stable_partition(m_items.begin(), m_items.end(), [&](const auto& item) {
            return item.bus_name != bus_name;
        });
        gone.assign(first, m_items.end());
        m_items.erase(first, m_items.end());
    }
    m_changed.notify_all();
    // One signal per removed item, sent after the lock is released.
    for (const auto& item : gone)
        m_service->emit_signal("StatusNotifierItemUnregistered",
                               g_variant_new("(s)", describe(item).c_str()));
}

std::vector<StatusNotifierItemRef> StatusNotifierWatcherDouble::items() const {
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::optional<StatusNotifierItemRef> StatusNotifierWatcherDouble::wait_for_item(
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // Returns the oldest live item, which may predate this call; nullopt when the list stays empty
    // for the whole timeout.
    if (!m_changed.wait_for(lock, timeout, [&] { return !m_items.empty(); }))
        return std::nullopt;
    return m_items.front();
}

bool StatusNotifierWatcherDouble::wait_until_no_items(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // True at once if the list is already empty; false when items remain after the timeout.
    return m_changed.wait_for(lock, timeout, [&] { return m_items.empty(); });
}

std::vector<StatusNotifierItemRef> StatusNotifierWatcherDouble::registrations() const {
    std::lock_guard lock(m_mutex);
    return m_registrations;
}

}  // namespace testsupport
