/*
 * Builds an App from fresh application state that gets only the given context and launch
 * environment.
 */
#include "app/bare_app.hpp"

#include "app/app_state.hpp"

namespace platform {

App make_bare_app(AppContext context, LaunchEnvironment launch) {
    auto state = AppState::create();
    state->context = std::move(context);
    state->launch = std::move(launch);
    return App(std::move(state));
}

}  // namespace platform
