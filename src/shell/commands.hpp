// The page's own commands.
#pragma once

#include "app/app.hpp"
#include "bridge/invocation.hpp"

namespace shell {

// The application's command handler: true when it took the call (and answers it), false
// when the name is none of its commands.
bool dispatch_command(platform::App& app, platform::bridge::Invocation& call);

}  // namespace shell
