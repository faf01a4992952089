// A session bus that takes connections and then lets the caller wait: either it never says
// a word (not even the authentication's answer), or it is a bus that answers everything but
// the requests for a well-known name (RequestName), which it records and never answers. Run
// the program with DBUS_SESSION_BUS_ADDRESS set to address().
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "support/loop_thread.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

class UnansweringBusDouble {
public:
    enum class Silence {
        total,         // accepts the connection and never answers anything
        request_name,  // answers Hello and the rest, never RequestName
    };

    static platform::Result<std::unique_ptr<UnansweringBusDouble>> create(Silence silence);
    ~UnansweringBusDouble();

    UnansweringBusDouble(const UnansweringBusDouble&) = delete;
    UnansweringBusDouble& operator=(const UnansweringBusDouble&) = delete;

    // "unix:path=..."
    std::string address() const;
    // True once a RequestName call has arrived (within `timeout`).
    bool wait_for_request_name(std::chrono::milliseconds timeout) const;

private:
    UnansweringBusDouble() = default;
    static gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer self);
    static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message,
                                    gboolean incoming, gpointer self);
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                gpointer self);

    TempDir m_dir{"brivan-bus"};
    LoopThread m_loop;
    GDBusServer* m_server = nullptr;       // Silence::request_name
    GSocketService* m_listener = nullptr;  // Silence::total
    std::vector<GObject*> m_connections;   // kept open; touched on m_loop's thread
    std::atomic<int> m_next_name{1};
    std::atomic<bool> m_request_name_seen{false};
};

}  // namespace testsupport
