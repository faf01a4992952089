// The application object behind every App handle. Framework-internal: only src/platform/app
// and src/platform/ui include this header.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "app/builder.hpp"
#include "app/service.hpp"
#include "ui/tray.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

namespace bridge {
class Bridge;
}

class WindowImpl;
class TrayIconImpl;

class AppState {
public:
    AppContext context;
    // find_grants runs under this lock; the table itself never changes.
    std::mutex permissions_mutex;

    std::string invoke_key;
    std::string command_script;

    // Services in registration order: the framework's own command families first, then the
    // application's services. Held while a service is initialised or handles a call; a hook
    // may look services up again, hence recursive.
    std::recursive_mutex services_mutex;
    std::vector<std::unique_ptr<Service>> services;
    // Page scripts of the services, rendered once, in registration order.
    std::vector<std::string> service_scripts;

    CommandHandler command_handler;
    SetupRoutine setup;
    std::vector<WindowEventListener> window_listeners;

    StateStore store;
    LaunchEnvironment launch;
    std::optional<TrustedCertificate> trusted_certificate;
    bool mock_capture_devices = false;

    std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows;

    std::mutex trays_mutex;
    std::vector<std::shared_ptr<TrayIconImpl>> trays;

    std::mutex menu_listeners_mutex;
    std::vector<MenuEventListener> menu_listeners;

    std::mutex schemes_mutex;
    std::set<std::string, std::less<>> registered_schemes;

    // Main thread only.
    GtkApplication* gtk_application = nullptr;
    GMainLoop* loop = nullptr;
    WebKitWebContext* web_context = nullptr;
    // GDBus's shared session connection, held for the process's life so that it never ends
    // the process when the bus goes (shared_session_bus.hpp); null without a bus.
    GDBusConnection* session_bus = nullptr;
    std::shared_ptr<bridge::Bridge> bridge;

    std::atomic<bool> loop_running{false};
    std::atomic<bool> restart_requested{false};
    std::atomic<bool> cleaned_up{false};
    std::atomic<int> exit_code{0};

    // A handle to this application; AppState lives as long as any handle does.
    std::weak_ptr<AppState> self;
    App handle() const { return App(self.lock()); }
};

}  // namespace platform
