// The framework's own command families ("path", "event", "window", ...). They are registered
// as services ahead of the application's, so their page scripts come first; no page is
// granted any of their commands.
#pragma once

#include <memory>
#include <vector>

#include "app/service.hpp"

namespace platform {

std::vector<std::unique_ptr<Service>> make_command_families();

}  // namespace platform
