/*
 * Carries out the tray's actions. Menu activations are dispatched by entry id to show the main
 * window, toggle start at login, start an interactive update check, install a pending update, or
 * quit; an unknown id does nothing. A released left click on the icon shows the main window.
 */
#include "tray_menu.hpp"

#include <glib.h>

#include "services/autostart.hpp"
#include "update_flow.hpp"
#include "window_presence.hpp"

namespace shell {
namespace {

void toggle_login(const platform::MenuItem& login_item, platform::App& app) {
    auto& autostart = app.state().get<platform::Autostart>();
    auto was_on = autostart.is_enabled();
    // If the current state can't be read, the toggle tries to turn start at login on. For example,
    // an error from is_enabled leads to enable(), with target true.
    bool target = true;
    platform::Result<void> changed;
    if (was_on && *was_on) {
        changed = autostart.disable();
        target = false;
    } else {
        changed = autostart.enable();
    }
    // A failed change is only logged; the check mark below is still set, from the state read back.
    if (!changed) {
        g_warning("start at login was not turned %s: %s", target ? "on" : "off",
                  changed.error().message.c_str());
    }
    // The mark shows the real state whenever it can be read, also when the change failed.
    auto now_on = autostart.is_enabled();
    // Only a plain item refuses a check mark.
    (void)const_cast<platform::MenuItem&>(login_item).set_checked(now_on ? *now_on : target);
}

}  // namespace

void handle_tray_menu(const platform::MenuItem& login_item, platform::App& app,
                      const std::string& id) {
    if (id == "open") {
        show_main_window(app);
    } else if (id == "login") {
        toggle_login(login_item, app);
    } else if (id == "check") {
        start_tray_check_task(app);
    } else if (id == "install") {
        install_pending_update(app);
    } else if (id == "quit") {
        app.exit(0);
    }
}

void handle_tray_click(platform::TrayIcon& tray, const platform::TrayIconEvent& event) {
    using Event = platform::TrayIconEvent;
    if (event.kind != Event::Kind::click || event.button != Event::Button::left ||
        event.state != Event::ButtonState::up) {
        return;
    }
    // When no application can be found for the tray, the click is ignored.
    if (auto app = platform::App::of(tray))
        show_main_window(*app);
}

}  // namespace shell
