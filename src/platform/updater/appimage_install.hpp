// Replacing the installed AppImage with a new one. The new program is written in full into a
// private directory beside the installed file, synced, and renamed over it: at every moment
// the installed path names either the complete old program or the complete new one, and a
// failure at any step, a kill included, leaves the old one where it was. An installed path
// that is a symbolic link keeps the link; the file it points to is replaced. Blocks the
// calling thread. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace platform::updater {

// The private directory's name: this prefix and six random letters and digits.
inline constexpr const char* kAppImageDirectoryPrefix = "app-update-";
// The new program's name inside it until it is renamed over the installed file.
inline constexpr const char* kStagedFileName = "new.AppImage";

// `package` is an ELF file (written as the new program with the old one's permission bits)
// or a gzip-compressed tar archive (its first "*.AppImage" entry is unpacked in its place).
// The new file never gets the set-user-id or set-group-id bits.
Result<void> replace_appimage(std::span<const std::uint8_t> package,
                              const std::string& installed_path);

// Removes what an earlier install that was killed left beside the installed file: private
// directories, known by their name, that hold nothing but the staged file and that no
// running install holds. Anything else is left alone; failures are ignored.
void remove_install_leftovers(const std::string& installed_path);

}  // namespace platform::updater
