// The application handle: cheap to copy, shared by every thread. The objects behind it
// (windows, web views, menus, trays) are touched only on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "acl/origin.hpp"
#include "app/launch_environment.hpp"
#include "app/state_store.hpp"
#include "bridge/invocation.hpp"
#include "ui/ui_host.hpp"
#include "ui/window.hpp"
#include "ui/window_event.hpp"

namespace platform {

struct AppContext;
class AppState;
class Service;
class TrayIcon;

class App;
using CommandHandler = std::function<bool(App&, bridge::Invocation&)>;
using SetupRoutine = std::function<Result<void>(App&)>;
using WindowEventListener = std::function<void(Window&, const WindowEvent&)>;
// Receives the activation of every menu entry of the application, by the entry's id.
using MenuEventListener = std::function<void(App&, const std::string& id)>;

// Hands the calling (main) thread to the event loop; never returns (builder.hpp).
[[noreturn]] void run(App app);

// The exit code of a loop that ends in order to relaunch after an update.
inline constexpr int kRestartExitCode = 2147483647;

class App {
public:
    explicit App(std::shared_ptr<AppState> state) : m_state(std::move(state)) {}

    // The application as the windowing layer knows it: what windows, menus and trays are
    // made for. Any thread.
    operator UiApp() const;
    // The application a tray icon belongs to; none once it has ended. Any thread.
    static std::optional<App> of(const TrayIcon& tray);

    const AppContext& context() const;
    StateStore& state() const;
    const LaunchEnvironment& launch_environment() const;

    // The web-view window with this label. Any thread.
    std::optional<Window> find_window(std::string_view label) const;
    // The tray icon with this id, under the tray list's lock. Any thread.
    std::optional<TrayIcon> find_tray(std::string_view id) const;
    // The registered service of this name, or null. Any thread.
    Service* find_service(std::string_view name) const;
    // Adds a listener of every menu activation (MenuItem) of the application. Any thread.
    void add_menu_event_listener(MenuEventListener listener) const;

    // Whether a page is one of the application's own (local) or a remote one, by the rule
    // the page bridge's grant check uses. Any thread.
    acl::PageOrigin page_origin(const url::Url& page_url) const;
    // Whether the grant table lets a page of that origin, in the window `window_label`, call
    // `command`: the page bridge's answer to such a call. Any thread.
    bool may_call(std::string_view command, std::string_view window_label,
                  const acl::PageOrigin& origin) const;

    // Asks the event loop to end with `code`. Any thread. When the loop cannot be reached
    // the clean-up runs and the process exits with `code` at once.
    void exit(int code) const;

    // Ends the program and starts the installed file again with the same arguments. On the
    // main thread: clean-up, then relaunch at once (no exit event). On another thread: the
    // loop is asked to end with kRestartExitCode and the relaunch follows its clean-up;
    // the calling thread never continues.
    [[noreturn]] void restart() const;

private:
    friend void run(App app);
    std::shared_ptr<AppState> m_state;
};

}  // namespace platform
