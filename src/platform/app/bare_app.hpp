// A bare application: its context and launch environment, and nothing else (no event loop,
// no bridge, no windows, no services). For code that takes an App but needs none of that,
// such as a service's initialisation under test. Any thread.
#pragma once

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "app/launch_environment.hpp"

namespace platform {

App make_bare_app(AppContext context, LaunchEnvironment launch);

}  // namespace platform
