// A bare application for tests of code that takes an App (a service's initialisation, say):
// a context with an identifier and the product's display name, a launch environment, and no
// loop, windows or services. Needs platform_app (header only, so that the support library
// itself does not).
#pragma once

#include <string>
#include <utility>

#include "app/bare_app.hpp"

namespace testsupport {

// As the launch environment is captured for a program started with no arguments.
inline platform::LaunchEnvironment bare_launch() {
    platform::LaunchEnvironment launch;
    launch.args = {"/usr/bin/brivan-desktop"};
    return launch;
}

inline platform::App bare_app(std::string identifier,
                              platform::LaunchEnvironment launch = bare_launch()) {
    platform::AppContext context;
    context.config.identifier = std::move(identifier);
    context.package_details.name = "Brivan";
    return platform::make_bare_app(std::move(context), std::move(launch));
}

}  // namespace testsupport
