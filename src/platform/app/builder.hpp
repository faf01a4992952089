// The application builder: collects the services and routines, then builds the application
// from the compiled-in context. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/error.hpp"
#include "ui/web_context.hpp"

namespace platform {

struct AppContext;

// A failure of the build, told apart because the caller reports each kind differently.
struct BuildError {
    enum class Kind { gtk_init, other };
    Kind kind;
    std::string description;
};

class Builder {
public:
    // Makes a fresh invoke key and renders the bridge's command script once.
    static Result<Builder> create();

    // Unique by name: a service registered under a name already present replaces the earlier
    // one, which leaves the list, and goes to the end.
    Builder& register_service(std::unique_ptr<Service> service);
    Builder& set_command_handler(CommandHandler handler);
    Builder& set_setup(SetupRoutine routine);
    Builder& add_window_event_listener(WindowEventListener listener);
    Builder& trust_certificate(TrustedCertificate certificate);
    // The web views capture from the engine's stand-in devices instead of real ones.
    Builder& use_mock_capture_devices();

    // Takes the context and the builder's contents; creates the event loop (GTK) on this
    // thread, the framework's own command families, the launch environment, then initialises
    // the services in order (a second instance ends inside this call).
    std::expected<App, BuildError> build(AppContext context, int argc, char** argv) &&;

    const std::string& invoke_key() const { return m_invoke_key; }
    const std::string& command_script() const { return m_command_script; }
    const std::vector<std::unique_ptr<Service>>& services() const { return m_services; }

    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

private:
    Builder() = default;
    std::string m_invoke_key;
    std::string m_command_script;
    std::vector<std::unique_ptr<Service>> m_services;
    CommandHandler m_command_handler;
    SetupRoutine m_setup;
    std::vector<WindowEventListener> m_window_listeners;
    std::optional<TrustedCertificate> m_trusted_certificate;
    bool m_mock_capture_devices = false;
};

// Hands the calling (main) thread to the event loop; never returns. The loop's first event
// runs the set-up routine; its end ends the process with the loop's exit code. (Declared in
// app.hpp.)

}  // namespace platform
