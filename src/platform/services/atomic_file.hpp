// Replaces a file's content as one step: the bytes go to a new file in the same folder, which
// is flushed and then renamed over the target. A reader (or the next start after a crash)
// sees the old content or the new one, never a truncated mix. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace platform {

// Writes `content` to `target`. The folder must exist.
// - The temporary file has a fresh random name in the target's folder (never one an earlier
//   run could have left), is removed on every failure, and temporaries that earlier runs left
//   behind for the same target are removed first.
// - An existing target keeps its permission bits less write permission for group and others;
//   a new one gets 0644 before the umask.
// - A target that is a symbolic link is replaced at the file it points to; the link stays.
// - Where the folder cannot take a new file but the target itself is writable, the target is
//   rewritten in place: the one case in which a failed write can lose the old content.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace platform
