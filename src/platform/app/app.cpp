#include "app/app.hpp"

#include "app/app_state.hpp"
#include "bridge/origin_rules.hpp"
#include "ui/tray_impl.hpp"
#include "ui/window_impl.hpp"

namespace platform {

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
    // The application names no content URL of its own, so only its schemes make a page local.
    bridge::LocalContent local{std::nullopt, [state = m_state](std::string_view scheme) {
                                   std::lock_guard lock(state->schemes_mutex);
                                   return state->registered_schemes.contains(scheme);
                               }};
    return bridge::classify_origin(page_url, local);
}

bool App::may_call(std::string_view command, std::string_view window_label,
                   const acl::PageOrigin& origin) const {
    std::lock_guard lock(m_state->permissions_mutex);
    // A web view carries its window's label.
    return m_state->context.permissions.find_grants(command, window_label, window_label, origin)
        .has_value();
}

std::optional<Window> App::find_window(std::string_view label) const {
    std::lock_guard lock(m_state->windows_mutex);
    auto it = m_state->windows.find(label);
    if (it == m_state->windows.end())
        return std::nullopt;
    return Window(it->second);
}

std::optional<TrayIcon> App::find_tray(std::string_view id) const {
    std::lock_guard lock(m_state->trays_mutex);
    for (const auto& tray : m_state->trays) {
        if (tray->id == id && tray->indicator)
            return TrayIcon(tray);
    }
    return std::nullopt;
}

Service* App::find_service(std::string_view name) const {
    std::lock_guard lock(m_state->services_mutex);
    for (auto& service : m_state->services) {
        if (service->name() == name)
            return service.get();
    }
    return nullptr;
}

}  // namespace platform
