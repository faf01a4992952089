// Replaces a file's content as one step: the bytes go to a new file in the same folder, which
// is flushed and then renamed over the target. A reader (or the next start after a crash)
// sees the old content or the new one, never a truncated mix. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace platform {

// Writes `content` to `target`, created with mode 0666 before the umask. The folder must
// exist. On failure the target is untouched and no temporary file is left behind.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace platform
