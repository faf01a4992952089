// The set-up routine: runs once on the main thread when the event loop is ready, and builds
// everything the user sees: the tray menu and icon, the main window, and on the very first
// run start at login.
#pragma once

#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/error.hpp"

namespace shell {

// True when any argument, the program name included, is exactly "--hidden".
bool start_hidden(const std::vector<std::string>& args);

platform::Result<void> setup_app(platform::App& app);

}  // namespace shell
