// The application object behind every App handle: what was fixed when it was built, and the
// components that own its changing state, each with its own lock and rule. Framework-
// internal: only src/platform/app includes this header.
//
// Lock order. The service registry's lock (recursive) is the only one held while other code
// runs: a service's hook may take any of the leaf locks below (the window registry, the tray
// list, the menu listeners, the grant table's, the state store's). A leaf lock is held only
// to read or change its own data and never while another lock is taken. No lock is held
// while waiting for the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "app/builder.hpp"
#include "app/menu_listeners.hpp"
#include "app/service_registry.hpp"
#include "app/tray_list.hpp"
#include "app/window_registry.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _WebKitWebContext WebKitWebContext;

namespace platform::bridge {
class Bridge;
}  // namespace platform::bridge

namespace platform {

class UiHost;

// The GTK, GLib and WebKit objects of the application. Main thread only, no lock: set while
// the application is built or its loop starts, then read there.
struct MainThreadObjects {
    GtkApplication* gtk_application = nullptr;
    GMainLoop* loop = nullptr;
    // Made by the first window (ui_host_impl.cpp).
    WebKitWebContext* web_context = nullptr;
    // GDBus's shared session connection, held for the process's life so that it never ends
    // the process when the bus goes (shared_session_bus.hpp); null without a bus.
    GDBusConnection* session_bus = nullptr;
    std::shared_ptr<bridge::Bridge> bridge;
};

// How the loop ends. Any thread (atomics).
struct RunState {
    std::atomic<bool> loop_running{false};
    std::atomic<bool> restart_requested{false};
    std::atomic<bool> cleaned_up{false};
    std::atomic<int> exit_code{0};
};

class AppState {
public:
    // A new application object with its windowing host; no loop, no windows, no services.
    static std::shared_ptr<AppState> create();

    // Fixed while the application is built (main thread, before any other thread can see
    // it); read-only from then on, so read without a lock.
    AppContext context;
    std::string invoke_key;
    std::string command_script;
    // Page scripts of the services (then the plugins'), rendered once, in registration order.
    std::vector<std::string> page_scripts;
    CommandHandler command_handler;
    SetupRoutine setup;
    std::vector<WindowEventListener> window_listeners;
    LaunchEnvironment launch;
    std::optional<TrustedCertificate> trusted_certificate;
    bool mock_capture_devices = false;

    // find_grants runs under this leaf lock; the table itself never changes.
    std::mutex grants_mutex;
    StateStore store;
    ServiceRegistry services;
    WindowRegistry windows;
    TrayList trays;
    MenuListeners menu_listeners;

    MainThreadObjects main;
    RunState run;

    // What the windowing layer calls; it refers to this object weakly.
    std::shared_ptr<UiHost> ui_host;

    // A handle to this application; AppState lives as long as any handle does.
    App handle() const { return App(m_self.lock()); }

private:
    std::weak_ptr<AppState> m_self;
};

}  // namespace platform
