#include "services/single_instance.hpp"

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "services/single_instance_bus.hpp"
#include "services/single_instance_guard.hpp"

namespace platform::services {

SingleInstanceService::SingleInstanceService(SecondInstanceCallback callback)
    : m_callback(std::move(callback)) {}

SingleInstanceService::~SingleInstanceService() = default;

Result<void> SingleInstanceService::initialize(App& app, const nlohmann::ordered_json&) {
    std::string bus_name = single_instance_bus_name(app.context().config.identifier);
    std::string object_path = single_instance_object_path(bus_name);

    App handle = app;
    HandOverCallback on_hand_over = [handle, callback = m_callback](std::vector<std::string> argv,
                                                                    std::string cwd) mutable {
        if (callback)
            callback(handle, std::move(argv), std::move(cwd));
    };
    auto [claim, guard] =
        SingleInstanceGuard::claim(bus_name, object_path, std::move(on_hand_over));
    switch (claim) {
        case NameClaim::owned:
            m_guard = std::move(guard);
            return {};
        case NameClaim::unavailable:
            // No session bus, or no name to be had: run unguarded rather than not at all.
            return {};
        case NameClaim::taken:
            break;
    }
    hand_over_to_running_instance(bus_name, object_path, app.launch_environment().args,
                                  current_folder_text());
    // The event loop does not run yet, so this cleans up and ends the process with status 0.
    app.exit(0);
    return {};
}

void SingleInstanceService::on_loop_event(App&, LoopEvent event) {
    if (event == LoopEvent::exit && m_guard)
        m_guard->release();
}

void SingleInstanceService::before_relaunch(App&) {
    if (m_guard)
        m_guard->release();
}

}  // namespace platform::services
