// The unread count on the desktop launcher's entry for this application. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Shows `count` on the launcher entry `desktop_id`, or hides the badge when none.
// Does nothing where no launcher library or launcher is present.
void set_launcher_badge(std::optional<std::uint32_t> count, const std::string& desktop_id);

}  // namespace platform
