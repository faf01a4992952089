/*
 * Talks to a tray item's menu over its own session-bus connection. connect resolves the menu's bus
 * name and object path, and entries calls GetLayout and turns each top-level node into a
 * TrayMenuEntry. click sends the dbusmenu Event call for the entry that find locates by label.
 * Each call is synchronous with a five-second timeout, and wait_for_entries polls entries until a
 * predicate accepts the result.
 */
#include "support/tray_menu_client.hpp"

#include "base/gerror.hpp"
#include "support/session_bus.hpp"
#include "support/wait.hpp"

namespace testsupport {

namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr int kCallTimeoutMs = 5000;

// Reads one (id, properties, children) layout node; absent properties keep the TrayMenuEntry
// defaults, type falls back to "standard", and children are ignored.
TrayMenuEntry read_entry(GVariant* node) {
    TrayMenuEntry entry;
    entry.type = "standard";
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
    const char* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text))
        entry.label = text;
    if (g_variant_lookup(properties, "type", "&s", &text))
        entry.type = text;
    if (g_variant_lookup(properties, "toggle-type", "&s", &text))
        entry.toggle_type = text;
    // flag is written only when the key is present with type b, so a missing "enabled" or
    // "visible" leaves true.
    gboolean flag = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &flag))
        entry.enabled = flag;
    if (g_variant_lookup(properties, "visible", "b", &flag))
        entry.visible = flag;
    // A missing toggle-state leaves -1.
    g_variant_lookup(properties, "toggle-state", "i", &entry.toggle_state);
    g_variant_unref(properties);
    g_variant_unref(children);
    return entry;
}

}  // namespace

platform::Result<std::unique_ptr<TrayMenuClient>> TrayMenuClient::connect(
    const StatusNotifierItemRef& item) {
    std::unique_ptr<TrayMenuClient> client(new TrayMenuClient());
    client->m_connection = TRY(open_session_connection());
    client->m_bus_name = item.bus_name;
    // The fallback path, kept when the Menu property cannot be read.
    client->m_menu_path = item.object_path + "/Menu";

    // No error is collected: a failed Get, or a value that is not an object path, keeps the
    // fallback rather than failing connect.
    GVariant* reply = g_dbus_connection_call_sync(
        client->m_connection.get(), item.bus_name.c_str(), item.object_path.c_str(),
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            client->m_menu_path = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    return client;
}

TrayMenuClient::~TrayMenuClient() {
    if (m_connection)
        g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
}

platform::Result<std::vector<TrayMenuEntry>> TrayMenuClient::entries() {
    GError* error = nullptr;
    // Parent 0, depth -1 and an empty property list ask for the whole tree with every property;
    // only the root's direct children are read below.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection.get(), m_bus_name.c_str(), m_menu_path.c_str(), kMenuInterface, "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return std::unexpected(platform::take_gerror(error));
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    // Child 2 of (ia{sv}av) is the children array, whose elements are variants wrapping nodes, so
    // each is unboxed before read_entry.
    GVariant* children = g_variant_get_child_value(root, 2);
    std::vector<TrayMenuEntry> result;
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    while (GVariant* boxed = g_variant_iter_next_value(&iter)) {
        GVariant* node = g_variant_get_variant(boxed);
        result.push_back(read_entry(node));
        g_variant_unref(node);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return result;
}

platform::Result<std::vector<TrayMenuEntry>> TrayMenuClient::wait_for_entries(
    const std::function<bool(const std::vector<TrayMenuEntry>&)>& ready,
    std::chrono::milliseconds timeout) {
    // Seeded with an error, which is what comes back if no poll ever stores an answer.
    platform::Result<std::vector<TrayMenuEntry>> last = platform::fail("no answer yet");
    const bool done = wait_until(
        [&] {
            last = entries();
            return last && ready(*last);
        },
        timeout, 50ms);
    // On timeout with a readable menu, the entry count is reported; if the last poll failed, its
    // error is returned as is, and on success last holds the accepted entries.
    if (!done && last)
        return platform::fail("the menu did not reach the expected state; it has " +
                              std::to_string(last->size()) + " entries");
    return last;
}

platform::Result<TrayMenuEntry> TrayMenuClient::find(const std::string& label) {
    auto all = TRY(entries());
    for (const auto& entry : all) {
        // The first entry with exactly that label wins, whatever its type or visibility.
        if (entry.label == label)
            return entry;
    }
    return platform::fail("the tray menu has no entry \"" + label + "\"");
}

platform::Result<void> TrayMenuClient::click(const std::string& label) {
    auto entry = TRY(find(label));
    return click_id(entry.id);
}

platform::Result<void> TrayMenuClient::click_id(std::int32_t id) {
    GError* error = nullptr;
    // Event takes (id, event name, data, timestamp); only the arrival of a reply is checked, not
    // its contents.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection.get(), m_bus_name.c_str(), m_menu_path.c_str(), kMenuInterface, "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return std::unexpected(platform::take_gerror(error));
    g_variant_unref(reply);
    return {};
}

}  // namespace testsupport
