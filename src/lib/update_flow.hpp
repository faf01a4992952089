// When the program looks for a newer version, what one look does, what the user is told,
// and how a downloaded update is installed.
#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "app/app.hpp"

namespace shell {

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY{20};
inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};

inline constexpr const char* kCheckFailedText =
    "Couldn't reach Brivan. Check your connection and try again.";

struct UpToDate {};
struct NewlyDownloaded {
    std::string version;
};
struct AlreadyPending {
    std::string version;
};
struct CheckFailed {
    std::string message;
};
using UpdateOutcome = std::variant<UpToDate, NewlyDownloaded, AlreadyPending, CheckFailed>;

enum class Interactive { no, yes };

// One check: answers from memory while an update waits, otherwise checks, downloads,
// verifies and stores. Blocks on the network: run it on a worker of the async run time.
UpdateOutcome check_and_download(const platform::App& app);

// One check, then at most one notification chosen by the outcome. Worker thread.
void check_for_updates(const platform::App& app, Interactive interactive);

// Starts the background checks: the first FIRST_CHECK_DELAY after now, then CHECK_INTERVAL
// after each check has ended, on the monotonic clock. Never ends.
void start_update_loop(platform::App app);

// The tray's "Check for updates": one interactive check on a worker.
void start_tray_check_task(platform::App app);

// Takes the pending update out and installs it; restarts the program on success. Returns
// only when nothing was pending or the installation failed. Main thread.
void install_pending_update(const platform::App& app);

}  // namespace shell
