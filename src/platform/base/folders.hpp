// Folders for the program's own files (its state, the login entry), made so that nobody but
// the user can write in them whatever the umask: a folder that others may write to lets them
// swap the files inside, and the login entry says what runs at every login. Any thread.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// The mode a new folder of the program's gets before the umask.
inline constexpr unsigned kOwnFolderMode = 0755;
// The mode a new file of the program's gets before the umask.
inline constexpr unsigned kOwnFileMode = 0644;

// Creates `folder` and every missing parent, each with kOwnFolderMode before the umask, as
// std::filesystem::create_directories does with 0777. Folders that exist are left as they
// are. The error of the first folder that could not be made, or none.
std::error_code create_own_folders(const std::filesystem::path& folder);

}  // namespace platform
