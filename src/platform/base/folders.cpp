#include "base/folders.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

std::error_code create_own_folders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const auto& part : folder.lexically_normal()) {
        made /= part;
        if (part.empty() || part == "/" || part == "." || part == "..")
            continue;
        if (::mkdir(made.c_str(), kOwnFolderMode) == 0)
            continue;
        int error_number = errno;
        struct stat info {};
        // Something there already: fine when it is a folder, or a link to one.
        if (error_number == EEXIST && ::stat(made.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        return std::error_code(error_number == EEXIST ? ENOTDIR : error_number,
                               std::generic_category());
    }
    return {};
}

}  // namespace platform
