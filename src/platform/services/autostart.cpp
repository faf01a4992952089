/*
 * Bridges the "autostart" service's commands to a platform::Autostart kept in the app's state.
 * initialize builds that object once, and each later enable, disable or is_enabled command looks
 * it up and answers through the call's resolver.
 */
#include "services/autostart.hpp"

#include "app/app.hpp"
#include "app/app_context.hpp"

namespace platform::services {
namespace {

// A success resolves with null and a failure rejects with the error's message text; enable and
// disable both answer this way.
void answer(bridge::Invocation& call, const Result<void>& outcome) {
    if (outcome) {
        call.resolver.resolve(nullptr);
    } else {
        call.resolver.reject_text(outcome.error().message);
    }
}

}  // namespace

AutostartService::AutostartService(std::vector<std::string> args,
                                   std::optional<std::string> app_name)
    : m_args(std::move(args)), m_app_name(std::move(app_name)) {}

Result<void> AutostartService::initialize(App& app, const nlohmann::ordered_json&) {
    std::string app_name = m_app_name.value_or(app.context().package_details.name);
    // The entry names the installed file the program fixed at start: an AppImage's mount
    // changes with every start, so an AppImage's entry names the image itself.
    app.state().manage(
        Autostart(std::move(app_name), app.launch_environment().installed_file, m_args));
    return {};
}

// A false return means the call was not answered here: either the Autostart is not in the state
// yet, or the command name is not one of the three.
bool AutostartService::handle_command(App& app, bridge::Invocation& call) {
    auto* autostart = app.state().try_get<Autostart>();
    if (!autostart)
        return false;
    if (call.command == "enable") {
        answer(call, autostart->enable());
        return true;
    }
    if (call.command == "disable") {
        answer(call, autostart->disable());
        return true;
    }
    if (call.command == "is_enabled") {
        // Unlike enable and disable, this resolves with the boolean itself rather than null.
        auto enabled = autostart->is_enabled();
        if (enabled) {
            call.resolver.resolve(*enabled);
        } else {
            call.resolver.reject_text(enabled.error().message);
        }
        return true;
    }
    return false;
}

}  // namespace platform::services
