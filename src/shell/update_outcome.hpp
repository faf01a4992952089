// What one look for an update ends with, as the tray, the page and the background checks
// receive it.
#pragma once

#include <string>
#include <variant>

namespace shell {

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

}  // namespace shell
