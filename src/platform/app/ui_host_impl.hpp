// The application's side of the windowing layer: ui/'s host (ui/ui_host.hpp), answered from
// the application's state. Framework-internal.
//
// Threads: as ui_host.hpp says. The hooks run the window-event listeners and the services'
// hooks on the main thread, under the service registry's lock (service_registry.hpp).
#pragma once

#include <memory>

#include "ui/ui_host.hpp"

namespace platform {

class AppState;

class AppUiHost final : public UiHost {
public:
    explicit AppUiHost(std::weak_ptr<AppState> app) : m_app(std::move(app)) {}

    // The application behind the host; null once it has ended.
    std::shared_ptr<AppState> app() const { return m_app.lock(); }

    bool add_window(const Window& window) override;
    std::optional<Window> find_window(std::string_view label) override;
    std::vector<Window> windows() override;
    void add_tray(const TrayIcon& tray) override;
    void menu_item_activated(const std::string& id) override;

    NewWindowNeeds new_window_needs() override;
    Result<WebKitWebContext*> web_context() override;
    NewTrayNeeds new_tray_needs() override;

    void window_created(Window& window) override;
    void window_event(Window& window, const WindowEvent& event) override;
    void window_gone(const Window& window) override;
    bool navigation_allowed(Window& window, const url::Url& url) override;
    void page_loaded(Window& window, const url::Url& url) override;

private:
    std::weak_ptr<AppState> m_app;
};

}  // namespace platform
