/*
 * Implements the App handle over a shared AppState. Each accessor forwards to a component of that
 * state, and each component keeps its own lock. AppState::create sets the self-reference before
 * the UI host is made, so handle() works from then on.
 */
#include "app/app.hpp"

#include "app/app_state.hpp"
#include "app/ui_host_impl.hpp"
#include "bridge/origin_rules.hpp"

namespace platform {

std::shared_ptr<AppState> AppState::create() {
    auto state = std::make_shared<AppState>();
    // The weak self-reference lets handle() make owning App handles without the state owning
    // itself.
    state->m_self = state;
    state->ui_host = std::make_shared<AppUiHost>(state);
    return state;
}

App::operator UiApp() const {
    return UiApp(m_state->ui_host);
}

std::optional<App> App::of(const TrayIcon& tray) {
    auto owner = tray.owner();
    if (!owner)
        return std::nullopt;
    // No App comes back when the owner's host is not an AppUiHost, or when its application state
    // is already gone.
    auto* host = dynamic_cast<AppUiHost*>(&owner->host());
    auto state = host ? host->app() : nullptr;
    if (!state)
        return std::nullopt;
    return App(std::move(state));
}

const AppContext& App::context() const {
    return m_state->context;
}

StateStore& App::state() const {
    return m_state->store;
}

const LaunchEnvironment& App::launch_environment() const {
    return m_state->launch;
}

acl::PageOrigin App::page_origin(const url::Url& page_url) const {
    // The application names no content URL of its own and registers no scheme of its own, so
    // no page is local by either.
    bridge::LocalContent local{std::nullopt, [](std::string_view) { return false; }};
    return bridge::classify_origin(page_url, local);
}

bool App::may_call(std::string_view command, std::string_view window_label,
                   const acl::PageOrigin& origin) const {
    // Only the leaf grant lock is taken. find_grants copies out the matching grants, but only
    // whether any exist is kept here.
    std::lock_guard lock(m_state->grants_mutex);
    // A web view carries its window's label.
    return m_state->context.permissions.find_grants(command, window_label, window_label, origin)
        .has_value();
}

std::optional<Window> App::find_window(std::string_view label) const {
    return m_state->windows.find(label);
}

std::optional<TrayIcon> App::find_tray(std::string_view id) const {
    return m_state->trays.find(id);
}

Service* App::find_service(std::string_view name) const {
    return m_state->services.find(name);
}

void App::add_menu_event_listener(MenuEventListener listener) const {
    m_state->menu_listeners.add(std::move(listener));
}

}  // namespace platform
