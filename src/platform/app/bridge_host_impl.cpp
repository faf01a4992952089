/*
 * Serves the page bridge's questions from the application state: window labels, permission grants,
 * command dispatch and local files. The host keeps only a weak reference to the state. Each query
 * locks it first and answers empty, false or not_found once the state is gone, so the bridge never
 * keeps the application alive. make_bridge_host copies the state's invoke key into the host once,
 * at creation.
 */
#include "app/bridge_host_impl.hpp"

#include "app/app_state.hpp"

namespace platform {
namespace {

class AppBridgeHost final : public bridge::BridgeHost {
public:
    explicit AppBridgeHost(std::weak_ptr<AppState> app) : m_app(std::move(app)) {}

    const std::string& invoke_key() const override { return m_key; }

    // Answers none when the state is gone or no window has this label.
    std::optional<std::string> window_label_of(std::string_view webview_label) override {
        auto app = m_app.lock();
        if (!app)
            return std::nullopt;
        auto window = app->windows.find(webview_label);
        if (!window)
            return std::nullopt;
        // Each window holds exactly one web view, under the same label.
        return window->label();
    }

    // The application registers no scheme of its own on its web views.
    bool is_registered_scheme(std::string_view) override { return false; }

    // Reads the permission table under grants_mutex. The answer pairs the matching grants with the
    // table's checks_app_commands flag. When the state is gone, both are default-constructed.
    bridge::GrantAnswer find_grants(std::string_view command, std::string_view window_label,
                                    std::string_view webview_label,
                                    const acl::PageOrigin& origin) override {
        auto app = m_app.lock();
        if (!app)
            return {};
        std::lock_guard lock(app->grants_mutex);
        const auto& table = app->context.permissions;
        return {table.find_grants(command, window_label, webview_label, origin),
                table.checks_app_commands};
    }

    // False when the state is gone or no application command handler was set. Otherwise the
    // handler's own answer.
    bool dispatch_app_command(bridge::Invocation& call) override {
        auto app = m_app.lock();
        if (!app || !app->command_handler)
            return false;
        App handle = app->handle();
        return app->command_handler(handle, call);
    }

    // Answers not_found when the state is gone.
    bridge::ServiceDispatch dispatch_service_command(std::string_view name,
                                                     bridge::Invocation& call) override {
        auto app = m_app.lock();
        if (!app)
            return bridge::ServiceDispatch::not_found;
        App handle = app->handle();
        // Runs under the registry lock, so the list cannot change during the search. The first
        // service whose name matches gets the call. Its answer becomes handled or not_handled, and
        // no later service is tried. No match gives not_found.
        return app->services.locked([&](ServiceRegistry::List& services) {
            for (auto& service : services) {
                if (service->name() != name)
                    continue;
                return service->handle_command(handle, call) ? bridge::ServiceDispatch::handled
                                                             : bridge::ServiceDispatch::not_handled;
            }
            return bridge::ServiceDispatch::not_found;
        });
    }

    // Absent when the state is gone or the context has no file source. Otherwise the source's own
    // answer, which is absent for unknown paths.
    std::optional<std::vector<std::uint8_t>> local_file(std::string_view path) override {
        auto app = m_app.lock();
        if (!app || !app->context.files)
            return std::nullopt;
        return app->context.files->get(path);
    }

    void set_key(std::string key) { m_key = std::move(key); }

private:
    std::weak_ptr<AppState> m_app;
    std::string m_key;
};

}  // namespace

std::shared_ptr<bridge::BridgeHost> make_bridge_host(const std::shared_ptr<AppState>& app) {
    auto host = std::make_shared<AppBridgeHost>(app);
    // The key is read only here, so the state's invoke_key must already be set. A later change to
    // it is not seen by this host.
    host->set_key(app->invoke_key);
    return host;
}

}  // namespace platform
