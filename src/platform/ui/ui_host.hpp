// What the windowing layer knows of the application that owns its windows, menus and trays:
// an interface that ui/ declares and the application implements (app/ui_host_impl.*), as the
// page bridge does with its host. ui/ reaches the application through nothing else.
//
// Threads: the registry calls (add_window, find_window, windows, add_tray) may come from any
// thread and must not call back into ui/. Everything else is called on the main thread, from
// GTK and WebKit signal handlers; a hook may create or change windows, menus and trays.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "bridge/webkit_glue.hpp"
#include "ui/window.hpp"
#include "ui/window_event.hpp"
#include "ui/window_icon.hpp"
#include "url/url.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _WebKitWebContext WebKitWebContext;

namespace platform::bridge {
class Bridge;
}  // namespace platform::bridge

namespace platform {

class TrayIcon;

// Receives the activation of a menu entry, by the entry's id. Main thread.
class MenuActivationSink {
public:
    virtual ~MenuActivationSink() = default;
    virtual void menu_item_activated(const std::string& id) = 0;
};

// What a new web-view window takes from the application. Main thread; the pointers stay
// valid while the application lives.
struct NewWindowNeeds {
    GtkApplication* gtk_application = nullptr;  // none: the window belongs to no application
    const WindowIcon* icon = nullptr;           // none: the toolkit's default icon
    std::shared_ptr<bridge::Bridge> bridge;
    // The bridge's command script and the application's page scripts, rendered once.
    std::string command_script;
    std::vector<std::string> page_scripts;
    bridge::FreezePrototype freeze = bridge::FreezePrototype::off;
    // The web views capture from the engine's stand-in devices instead of real ones.
    bool mock_capture_devices = false;
};

// What a new tray icon takes from the application. Main thread.
struct NewTrayNeeds {
    // Names the indicator's bus object and its icon folder: unique to the application.
    std::string package_name;
    // The title the panel shows.
    std::string display_name;
    // The shared session connection that the indicator library exports on; null without a bus.
    GDBusConnection* session_bus = nullptr;
};

class UiHost : public MenuActivationSink {
public:
    // The windows by label: a label names one window at most. False when the label is taken.
    virtual bool add_window(const Window& window) = 0;
    virtual std::optional<Window> find_window(std::string_view label) = 0;
    virtual std::vector<Window> windows() = 0;
    // The application keeps the icon in its tray list.
    virtual void add_tray(const TrayIcon& tray) = 0;

    virtual NewWindowNeeds new_window_needs() = 0;
    // The web engine context all windows share, made on first use.
    virtual Result<WebKitWebContext*> web_context() = 0;
    virtual NewTrayNeeds new_tray_needs() = 0;

    // The window is built and registered, not yet shown nor loading.
    virtual void window_created(Window& window) = 0;
    // An event of the window; `destroyed` is the last, after which window_gone follows.
    virtual void window_event(Window& window, const WindowEvent& event) = 0;
    // The window's GTK objects are gone; the application forgets the window.
    virtual void window_gone(const Window& window) = 0;
    // A navigation that the window's own policy let go on; false refuses it.
    virtual bool navigation_allowed(Window& window, const url::Url& url) = 0;
    // The main frame finished loading `url`.
    virtual void page_loaded(Window& window, const url::Url& url) = 0;
};

// The handle by which ui/ calls take the application (an App converts to it). Any thread may
// hold it; it keeps the host alive.
class UiApp {
public:
    explicit UiApp(std::shared_ptr<UiHost> host) : m_host(std::move(host)) {}
    UiHost& host() const { return *m_host; }
    const std::shared_ptr<UiHost>& shared_host() const { return m_host; }

private:
    std::shared_ptr<UiHost> m_host;
};

}  // namespace platform
