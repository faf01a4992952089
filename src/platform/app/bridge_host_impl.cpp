#include "app/bridge_host_impl.hpp"

#include "app/app_state.hpp"
#include "ui/window_impl.hpp"

namespace platform {
namespace {

class AppBridgeHost final : public bridge::BridgeHost {
public:
    explicit AppBridgeHost(std::weak_ptr<AppState> app) : m_app(std::move(app)) {}

    const std::string& invoke_key() const override { return m_key; }

    std::optional<std::string> window_label_of(std::string_view webview_label) override {
        auto window = find(webview_label);
        if (!window)
            return std::nullopt;
        // Each window holds exactly one web view, under the same label.
        return window->label;
    }

    bool is_registered_scheme(std::string_view scheme) override {
        auto app = m_app.lock();
        if (!app)
            return false;
        std::lock_guard lock(app->schemes_mutex);
        return app->registered_schemes.contains(scheme);
    }

    bridge::GrantAnswer find_grants(std::string_view command, std::string_view window_label,
                                    std::string_view webview_label,
                                    const acl::PageOrigin& origin) override {
        auto app = m_app.lock();
        if (!app)
            return {};
        std::lock_guard lock(app->permissions_mutex);
        const auto& table = app->context.permissions;
        return {table.find_grants(command, window_label, webview_label, origin),
                table.checks_app_commands};
    }

    bool dispatch_app_command(bridge::Invocation& call) override {
        auto app = m_app.lock();
        if (!app || !app->command_handler)
            return false;
        App handle = app->handle();
        return app->command_handler(handle, call);
    }

    bridge::ServiceDispatch dispatch_service_command(std::string_view name,
                                                     bridge::Invocation& call) override {
        auto app = m_app.lock();
        if (!app)
            return bridge::ServiceDispatch::not_found;
        App handle = app->handle();
        std::lock_guard lock(app->services_mutex);
        for (auto& service : app->services) {
            if (service->name() != name)
                continue;
            return service->handle_command(handle, call) ? bridge::ServiceDispatch::handled
                                                         : bridge::ServiceDispatch::not_handled;
        }
        return bridge::ServiceDispatch::not_found;
    }

    std::optional<std::vector<std::uint8_t>> local_file(std::string_view path) override {
        auto app = m_app.lock();
        if (!app || !app->context.files)
            return std::nullopt;
        return app->context.files->get(path);
    }

    void set_key(std::string key) { m_key = std::move(key); }

private:
    std::shared_ptr<WindowImpl> find(std::string_view label) {
        auto app = m_app.lock();
        if (!app)
            return nullptr;
        std::lock_guard lock(app->windows_mutex);
        auto it = app->windows.find(label);
        return it == app->windows.end() ? nullptr : it->second;
    }

    std::weak_ptr<AppState> m_app;
    std::string m_key;
};

}  // namespace

std::shared_ptr<bridge::BridgeHost> make_bridge_host(const std::shared_ptr<AppState>& app) {
    auto host = std::make_shared<AppBridgeHost>(app);
    host->set_key(app->invoke_key);
    return host;
}

}  // namespace platform
