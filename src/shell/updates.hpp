// `Updates` is the shell's update state for the whole run, and `PendingUpdate` the
// `UpdateRelease` it holds once downloaded and verified; `UpdateStatus` is what the page is
// told of them.
//
// The shell's update state: the tray's install item and the downloaded update waiting for
// installation. Registered once in set-up; lives as long as the application.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "shared_run.hpp"
#include "ui/menu.hpp"
#include "update_outcome.hpp"
#include "updater/release.hpp"

namespace shell {

// An update downloaded, verified and waiting in `Updates`.
struct PendingUpdate {
    platform::updater::UpdateRelease update;
    std::vector<std::uint8_t> bytes;  // the whole package, verified
};

struct Updates {
    platform::MenuItem install_item;
    // A value in the state store is never moved, so the mutex may live in it directly;
    // the indirection keeps Updates movable while it is being registered.
    std::unique_ptr<std::mutex> pending_mutex = std::make_unique<std::mutex>();
    std::optional<PendingUpdate> pending;
    // The check that runs now, and who waits for it.
    std::unique_ptr<SharedRun<UpdateOutcome>> check = std::make_unique<SharedRun<UpdateOutcome>>();
};

// Registers `updates` unless an Updates value is registered already; then `updates` is
// released and the registered one stays.
void manage_updates(const platform::App& app, Updates updates);

// The registered value. Ends the program when none is registered.
Updates& updates_state(const platform::App& app);

}  // namespace shell
