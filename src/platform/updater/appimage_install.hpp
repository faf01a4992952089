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

class PrivateDirectory;

// After a failed replacement: moves `parked` back to `installed` and gives `cause`. When the
// move fails too, the private directory is the only copy of the previous program, so it is
// kept on disk and the error names the parked file's path instead.
Error restore_parked_program(const std::string& parked, const std::string& installed,
                             PrivateDirectory& dir, Error cause);

}  // namespace platform::updater
