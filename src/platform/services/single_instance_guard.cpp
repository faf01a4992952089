#include "services/single_instance_guard.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "base/context_thread.hpp"
#include "base/gerror.hpp"
#include "base/gobject_ptr.hpp"
#include "base/main_thread.hpp"
#include "base/session_bus_probe.hpp"
#include "services/single_instance_bus.hpp"

namespace platform {

struct SingleInstanceGuard::Shared {
    std::string bus_name;
    std::string object_path;
    HandOverCallback callback;

    // Made and closed on the bus thread; read by release once the claim has been answered.
    GObjectPtr<GDBusConnection> connection;
    guint registration = 0;

    // A hand-over starts only while the guard is not released, and release waits until the
    // one in progress has ended: none runs after release returns.
    std::mutex hand_over_mutex;
    std::condition_variable hand_over_ended;
    bool in_hand_over = false;
    bool released = false;
    std::once_flag release_once;

    // Set when the launch stopped waiting for the claim; the bus thread then gives up what
    // it got. Guarded by claim_mutex, with the handing over of the answer.
    std::mutex claim_mutex;
    bool abandoned = false;
};

namespace {

constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg type='as' name='argv' direction='in'/>"
    "      <arg type='s' name='cwd' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// RequestName's answers.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;
constexpr guint32 kAlreadyOwner = 4;

using Shared = SingleInstanceGuard::Shared;

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                    const gchar* method_name, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* shared = static_cast<Shared*>(user_data);
    if (g_strcmp0(method_name, kSingleInstanceMethod) != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "unknown method");
        return;
    }
    GVariantIter* argv_iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &argv_iter, &cwd);
    std::vector<std::string> argv;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(argv_iter, "&s", &arg))
        argv.emplace_back(arg);
    g_variant_iter_free(argv_iter);

    {
        std::lock_guard lock(shared->hand_over_mutex);
        if (shared->released) {
            // The instance is ending; the second launch ends too, as it would without a reply.
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  "the instance is ending");
            return;
        }
        shared->in_hand_over = true;
    }
    if (shared->callback)
        shared->callback(std::move(argv), cwd ? cwd : "");
    {
        std::lock_guard lock(shared->hand_over_mutex);
        shared->in_hand_over = false;
    }
    shared->hand_over_ended.notify_all();
    // The reply comes after the callback, so the second launch ends only once it has run.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {nullptr}};

Result<GDBusConnection*> open_private_connection() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address)
        return std::unexpected(take_gerror(error));
    // A connection of our own: its method calls are dispatched in this thread's context, and
    // closing it at the end takes the name with it whatever else still uses the shared one.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection)
        return std::unexpected(take_gerror(error));
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

NameClaim connect_and_claim(Shared& shared) {
    auto connection = open_private_connection();
    if (!connection)
        return NameClaim::unavailable;
    shared.connection = GObjectPtr<GDBusConnection>::adopt(*connection);

    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) {
        g_clear_error(&error);
        return NameClaim::unavailable;
    }
    // Served before the name is asked for, so that a hand-over arriving the moment the name
    // is ours finds the object.
    shared.registration =
        g_dbus_connection_register_object(shared.connection.get(), shared.object_path.c_str(),
                                          node->interfaces[0], &kVTable, &shared, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (shared.registration == 0) {
        g_clear_error(&error);
        return NameClaim::unavailable;
    }

    GVariant* reply = g_dbus_connection_call_sync(
        shared.connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", shared.bus_name.c_str(), kSingleInstanceNameFlags),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return NameClaim::unavailable;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner)
        return NameClaim::owned;
    if (answer == kExists)
        return NameClaim::taken;
    return NameClaim::unavailable;
}

void tear_down(Shared& shared) {
    if (!shared.connection)
        return;
    if (shared.registration)
        g_dbus_connection_unregister_object(shared.connection.get(), shared.registration);
    g_dbus_connection_close_sync(shared.connection.get(), nullptr, nullptr);
    shared.connection.reset();
}

// Runs on the bus thread: connects, claims and answers the launch, unless it went on
// without the answer. What is not kept is given back at once: a name obtained after the
// launch went on without it would send every later launch to an instance nobody serves.
void claim_on_bus_thread(Shared& shared, std::promise<NameClaim>& claimed) {
    NameClaim claim = connect_and_claim(shared);
    bool abandoned = false;
    {
        std::lock_guard lock(shared.claim_mutex);
        abandoned = shared.abandoned;
        if (!abandoned)
            claimed.set_value(claim);
    }
    if (claim != NameClaim::owned || abandoned)
        tear_down(shared);
}

// Waits until no hand-over is in progress. One may be waiting for the main thread: waiting
// there, the tasks posted to it are run meanwhile, so that the hand-over can end.
void wait_for_hand_over(Shared& shared) {
    std::unique_lock lock(shared.hand_over_mutex);
    if (!on_main_thread()) {
        shared.hand_over_ended.wait(lock, [&] { return !shared.in_hand_over; });
        return;
    }
    while (shared.in_hand_over) {
        lock.unlock();
        run_posted_tasks();
        lock.lock();
        shared.hand_over_ended.wait_for(lock, std::chrono::milliseconds(2),
                                        [&] { return !shared.in_hand_over; });
    }
}

}  // namespace

std::pair<NameClaim, std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::claim(
    std::string bus_name, std::string object_path, HandOverCallback callback) {
    auto shared = std::make_shared<Shared>();
    shared->bus_name = std::move(bus_name);
    shared->object_path = std::move(object_path);
    shared->callback = std::move(callback);

    auto claimed = std::make_shared<std::promise<NameClaim>>();
    std::future<NameClaim> answer = claimed->get_future();
    std::unique_ptr<ContextThread> thread = ContextThread::start("single-instance");
    thread->post([shared, claimed] { claim_on_bus_thread(*shared, *claimed); });
    // A bus that takes the connection but never answers (authentication, Hello or
    // RequestName) would hold the start for ever; after the bound the program runs as if
    // there were no bus. The bus thread may stay blocked; it holds its own share of the state.
    if (answer.wait_for(kSessionBusBound) != std::future_status::ready) {
        std::lock_guard lock(shared->claim_mutex);
        if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            shared->abandoned = true;
            thread->abandon();
            return {NameClaim::unavailable, nullptr};
        }
    }
    NameClaim claim = answer.get();
    if (claim != NameClaim::owned) {
        thread->stop();
        return {claim, nullptr};
    }
    return {claim, std::unique_ptr<SingleInstanceGuard>(
                       new SingleInstanceGuard(std::move(shared), std::move(thread)))};
}

SingleInstanceGuard::SingleInstanceGuard(std::shared_ptr<Shared> shared,
                                         std::unique_ptr<ContextThread> thread)
    : m_shared(std::move(shared)), m_thread(std::move(thread)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    release();
}

void SingleInstanceGuard::release() {
    std::call_once(m_shared->release_once, [this] {
        // Given back from this thread first: the name must be free when release returns,
        // even while the bus thread is still busy with a hand-over.
        if (GDBusConnection* connection = m_shared->connection.get()) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", m_shared->bus_name.c_str()),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
        }
        {
            std::lock_guard lock(m_shared->hand_over_mutex);
            m_shared->released = true;
        }
        // Called by the hand-over itself, release cannot wait for it; it is the last one.
        if (!m_thread->on_thread())
            wait_for_hand_over(*m_shared);
        m_thread->post([shared = m_shared] { tear_down(*shared); });
        m_thread->stop();
    });
}

}  // namespace platform
