/*
 * Answers the windowing layer's host calls from the application's state, reached through a weak
 * pointer so that the host never keeps the application alive. Every method first locks that
 * pointer; once the application has ended it returns a neutral answer instead (false, none, an
 * empty list, empty needs, a failure, or true for navigation) and touches nothing. Window and tray
 * bookkeeping goes to the registries, while activations and window events fan out to listeners and
 * then to the services, with the app's handle taken once per call.
 */
#include "app/ui_host_impl.hpp"

#include "app/app_state.hpp"
#include "ui/web_context.hpp"

namespace platform {

bool AppUiHost::add_window(const Window& window) {
    auto app = m_app.lock();
    // False both when the application has ended and when the label is already taken.
    return app && app->windows.add(window);
}

std::optional<Window> AppUiHost::find_window(std::string_view label) {
    auto app = m_app.lock();
    if (!app)
        return std::nullopt;
    return app->windows.find(label);
}

std::vector<Window> AppUiHost::windows() {
    auto app = m_app.lock();
    if (!app)
        return {};
    return app->windows.all();
}

void AppUiHost::add_tray(const TrayIcon& tray) {
    if (auto app = m_app.lock())
        app->trays.add(tray);
}

// Every activation of an entry goes to the application's menu-event listeners.
void AppUiHost::menu_item_activated(const std::string& id) {
    auto app = m_app.lock();
    if (!app)
        return;
    App handle = app->handle();
    for (auto& listener : app->menu_listeners.snapshot())
        listener(handle, id);
}

NewWindowNeeds AppUiHost::new_window_needs() {
    auto app = m_app.lock();
    if (!app)
        return {};
    NewWindowNeeds needs;
    needs.gtk_application = app->main.gtk_application;
    // Points into the application's own optional icon, or is null when it is unset.
    needs.icon = app->context.window_icon ? &*app->context.window_icon : nullptr;
    needs.bridge = app->main.bridge;
    needs.command_script = app->command_script;
    needs.page_scripts = app->page_scripts;
    needs.freeze = app->context.config.freeze_prototype ? bridge::FreezePrototype::on
                                                        : bridge::FreezePrototype::off;
    needs.mock_capture_devices = app->mock_capture_devices;
    return needs;
}

Result<WebKitWebContext*> AppUiHost::web_context() {
    auto app = m_app.lock();
    if (!app)
        return fail("the application has ended");
    // Built on first request and kept, so later calls share one context; a failed build returns
    // its error before the assignment and leaves the field empty for the next call to try again.
    if (!app->main.web_context) {
        app->main.web_context =
            TRY(create_web_context({app->context.config.identifier, app->trusted_certificate},
                                   app->main.bridge, app->ui_host));
    }
    return app->main.web_context;
}

NewTrayNeeds AppUiHost::new_tray_needs() {
    auto app = m_app.lock();
    if (!app)
        return {};
    return {app->context.package_details.package_name, app->context.package_details.name,
            app->main.session_bus};
}

void AppUiHost::window_created(Window& window) {
    auto app = m_app.lock();
    if (!app)
        return;
    App handle = app->handle();
    app->services.for_each([&](Service& service) { service.on_window_created(handle, window); });
}

// Delivers one window event to the application's listeners, then to the services.
void AppUiHost::window_event(Window& window, const WindowEvent& event) {
    auto app = m_app.lock();
    if (!app)
        return;
    for (auto& listener : app->window_listeners)
        listener(window, event);
    App handle = app->handle();
    app->services.for_each(
        [&](Service& service) { service.on_window_event(handle, window, event); });
}

void AppUiHost::window_gone(const Window& window) {
    // Only the registry's entry goes; the registry drops the handle it held outside its own lock.
    if (auto app = m_app.lock())
        app->windows.remove(window.label());
}

bool AppUiHost::navigation_allowed(Window& window, const url::Url& url) {
    auto app = m_app.lock();
    if (!app)
        return true;
    // Services are asked in order under the registry's lock; the first refusal ends the loop and
    // blocks the navigation.
    return app->services.locked([&](ServiceRegistry::List& services) {
        for (auto& service : services) {
            if (!service->on_navigation(window, url))
                return false;
        }
        return true;
    });
}

void AppUiHost::page_loaded(Window& window, const url::Url& url) {
    auto app = m_app.lock();
    if (!app)
        return;
    app->services.for_each([&](Service& service) { service.on_page_load(window, url); });
}

}  // namespace platform
