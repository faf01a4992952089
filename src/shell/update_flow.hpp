// When the program looks for a newer version, what one look does, what the user is told,
// and how a downloaded update is installed.
#pragma once

#include <chrono>
#include <functional>

#include "app/app.hpp"
#include "update_outcome.hpp"

namespace shell {

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{20};
inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};

enum class Interactive { no, yes };

// One check: answers from memory while an update waits, otherwise checks, downloads,
// verifies and stores. Only one runs at a time: a caller that comes while one runs gets that
// one's outcome, and returns at once, so that however slow the service is, it holds one
// worker. `on_outcome` runs on the worker that ran the check. Blocks on the network when it
// runs the check itself: call it on a worker of the async run time.
void check_and_download(const platform::App& app,
                        std::function<void(const UpdateOutcome&)> on_outcome);

// One check; once it has ended, `then`, and at most one notification chosen by the outcome.
// Worker thread.
void check_for_updates(const platform::App& app, Interactive interactive,
                       std::function<void()> then = {});

// Starts the background checks: the first FIRST_CHECK_DELAY after now, then CHECK_INTERVAL
// after each check has ended, on the monotonic clock. Never ends.
void start_update_loop(platform::App app);

// The tray's "Check for updates": one interactive check on a worker.
void start_tray_check_task(platform::App app);

// Takes the pending update out and installs it; restarts the program on success. Returns
// only when nothing was pending or the installation failed. Main thread.
void install_pending_update(const platform::App& app);

}  // namespace shell
