// `UpdateStatus` is what the page is told about updates: the running version and the version
// of the `PendingUpdate` in `Updates`, if any.
#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"

namespace shell {

struct UpdateStatus {
    std::string current;
    std::optional<std::string> ready;
};

// Reads the pending update under its lock; the running version from the context.
UpdateStatus build_status(const platform::App& app);

// {"current":"1.3.3","ready":null}: compact, "current" first, "ready" always present.
std::string status_to_json(const UpdateStatus& status);

}  // namespace shell
