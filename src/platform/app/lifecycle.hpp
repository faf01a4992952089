// How the application ends: the exit event, the clean-up and the relaunch. Framework-internal.
#pragma once

#include "base/end_process.hpp"

namespace platform {

class AppState;

// Each service's exit hook, in registration order. Main thread.
void run_exit_event(AppState& app);

// Removes the tray icons and releases the windows and web views. Main thread; runs once.
void clean_up(AppState& app);

// Starts the installed file again with the process's arguments less the first, not waited
// for, then exits with status 0. Never returns.
[[noreturn]] void relaunch_and_exit(AppState& app);

}  // namespace platform
