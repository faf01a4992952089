// Replacing the installed AppImage with a new one. The old file is first moved (renamed)
// into a private directory on the same file system, so that every failure can put it back
// with another rename. Blocks the calling thread. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace platform::updater {

// The name under which the old file waits while it is replaced.
inline constexpr const char* parked_file_name = "current_app.AppImage";

// `package` is an ELF file (written as the new program with the old one's permission bits)
// or a gzip-compressed tar archive (its first "*.AppImage" entry is unpacked in its place).
Result<void> replace_appimage(std::span<const std::uint8_t> package,
                              const std::string& installed_path);

}  // namespace platform::updater
