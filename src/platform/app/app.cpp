#include "app/app.hpp"

#include "app/app_state.hpp"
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
