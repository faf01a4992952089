#include "app/builder.hpp"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

#include "app/app_state.hpp"
#include "app/bridge_host_impl.hpp"
#include "app/command_families.hpp"
#include "app/display_request.hpp"
#include "base/gerror.hpp"
#include "base/main_thread.hpp"
#include "base/random.hpp"
#include "base/session_bus_probe.hpp"
#include "base/shared_session_bus.hpp"
#include "base/z85.hpp"
#include "bridge/bridge.hpp"
#include "bridge/script_template.hpp"

namespace platform {

Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

namespace {

Result<std::string> make_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    TRY_VOID(fill_random(bytes));
    auto key = z85_encode(bytes);
    if (!key)
        return fail("failed to encode the invoke key");
    return *key;
}

}  // namespace

Result<Builder> Builder::create() {
    mark_main_thread();
    Builder builder;
    builder.m_invoke_key = TRY(make_invoke_key());
    builder.m_command_script = bridge::render_command_script(builder.m_invoke_key);
    return builder;
}

Builder& Builder::register_service(std::unique_ptr<Service> service) {
    std::erase_if(m_services,
                  [&](const auto& existing) { return existing->name() == service->name(); });
    m_services.push_back(std::move(service));
    return *this;
}

Builder& Builder::set_command_handler(CommandHandler handler) {
    m_command_handler = std::move(handler);
    return *this;
}

Builder& Builder::set_setup(SetupRoutine routine) {
    m_setup = std::move(routine);
    return *this;
}

Builder& Builder::add_window_event_listener(WindowEventListener listener) {
    m_window_listeners.push_back(std::move(listener));
    return *this;
}

Builder& Builder::trust_certificate(TrustedCertificate certificate) {
    m_trusted_certificate = std::move(certificate);
    return *this;
}

Builder& Builder::use_mock_capture_devices() {
    m_mock_capture_devices = true;
    return *this;
}

namespace {

// Whether any display could be there at all. Without one, GTK's own start-up would still
// create folders in the user's home before it gives up; a start that fails must leave none.
// A display named on the command line is always tried: the user asked for that one.
bool display_reachable(const std::vector<std::string>& args) {
    if (display_argument(args))
        return true;
    auto set = [](const char* name) {
        const char* value = g_getenv(name);
        return value && *value;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("BROADWAY_DISPLAY"))
        return true;
    const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir || !*runtime_dir)
        return false;
    std::string default_socket = std::string(runtime_dir) + "/wayland-0";
    return g_file_test(default_socket.c_str(), G_FILE_TEST_EXISTS);
}

BuildError other_error(std::string description) {
    return {BuildError::Kind::other, std::move(description)};
}

// Initialises one service with its settings section, or null when it has none.
Result<void> initialize_service(AppState& state, Service& service) {
    static const nlohmann::ordered_json kNoSettings;
    const auto& settings = state.context.config.plugin_settings;
    auto it = settings.find(std::string(service.name()));
    App app = state.handle();
    auto result = service.initialize(app, it == settings.end() ? kNoSettings : it->second);
    if (!result) {
        return fail("PluginInitialization(\"" + std::string(service.name()) + "\", \"" +
                    result.error().message + "\")");
    }
    return {};
}

}  // namespace

std::expected<App, BuildError> Builder::build(AppContext context, int argc, char** argv) && {
    auto state = AppState::create();
    state->context = std::move(context);
    state->invoke_key = std::move(m_invoke_key);
    state->command_script = std::move(m_command_script);
    state->command_handler = std::move(m_command_handler);
    state->setup = std::move(m_setup);
    state->window_listeners = std::move(m_window_listeners);
    state->trusted_certificate = std::move(m_trusted_certificate);
    state->mock_capture_devices = m_mock_capture_devices;
    // The arguments as the process got them: GTK removes its own options from argv.
    LaunchEnvironment launch = LaunchEnvironment::capture(argc, argv);

    // a. The event loop lives on the process's main thread, and GTK is initialised there.
    if (::syscall(SYS_gettid) != ::getpid()) {
        return std::unexpected(
            other_error("EventLoop: the event loop must be created on the main thread"));
    }
    // GTK's start, the application's registration and GTK itself (its portals) wait on the
    // session bus without a bound, and so do the libraries the windows use. A bus that takes
    // connections and never answers would stop the program for good: after the bound it is
    // treated as no bus at all, for this process and the web engine's. Nothing but the
    // probe's own thread runs yet that could read the environment meanwhile.
    // A bus that answers is held from here on, before any library takes it, so that its end
    // later in the run does not end the process.
    if (display_reachable(launch.args)) {
        if (probe_session_bus(kSessionBusBound) == BusProbe::silent)
            g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
        else
            state->main.session_bus = hold_shared_session_bus();
    }
    if (!display_reachable(launch.args) || !gtk_init_check(&argc, &argv)) {
        return std::unexpected(BuildError{BuildError::Kind::gtk_init,
                                          display_failure(requested_display(launch.args))});
    }
    const char* application_id =
        state->context.config.gtk_app_id ? state->context.config.identifier.c_str() : nullptr;
    state->main.gtk_application = gtk_application_new(application_id, G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(state->main.gtk_application), nullptr, &error)) {
        return std::unexpected(other_error("EventLoop: " + take_gerror(error).message));
    }
    if (state->context.files) {
        App app = state->handle();
        state->context.files->set_up(app);
    }
    auto bridge = bridge::Bridge::create(make_bridge_host(state));
    if (!bridge)
        return std::unexpected(other_error("Bridge: " + bridge.error().message));
    state->main.bridge = std::move(*bridge);

    // c. The framework's own command families, one at a time, in their order.
    auto families = state->services.locked([&](ServiceRegistry::List& services) -> Result<void> {
        for (auto& family : make_command_families()) {
            services.push_back(std::move(family));
            TRY_VOID(initialize_service(*state, *services.back()));
        }
        return {};
    });
    if (!families)
        return std::unexpected(other_error(families.error().message));

    // e. The launch environment, as application state.
    state->launch = launch;
    state->store.manage(launch);

    // h. The application's services, in registration order. A second instance ends inside
    // the first of them.
    auto services = state->services.locked([&](ServiceRegistry::List& list) -> Result<void> {
        std::size_t first_service = list.size();
        for (auto& service : m_services)
            list.push_back(std::move(service));
        m_services.clear();
        for (const auto& service : list) {
            if (auto script = service->page_script())
                state->page_scripts.push_back(*script);
        }
        if (state->context.plugin_page_scripts) {
            for (const auto& script : *state->context.plugin_page_scripts)
                state->page_scripts.push_back(script);
        }
        for (std::size_t i = first_service; i < list.size(); ++i)
            TRY_VOID(initialize_service(*state, *list[i]));
        return {};
    });
    if (!services)
        return std::unexpected(other_error(services.error().message));
    return App(state);
}

}  // namespace platform
