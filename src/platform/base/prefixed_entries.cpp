/*
 * Reads the folder's entries with readdir and passes each name that starts with the prefix, joined
 * to the folder, to the callback.
 */
#include "base/prefixed_entries.hpp"

#include <dirent.h>

#include <string>

namespace platform {

void for_each_prefixed_entry(const std::filesystem::path& folder, std::string_view prefix,
                             int limit,
                             const std::function<void(const std::filesystem::path&)>& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    int scanned = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        // Every entry read counts, matches or not, so a limit of zero visits nothing.
        if (++scanned > limit)
            break;
        std::string_view name(entry->d_name);
        if (name.starts_with(prefix))
            visit(folder / std::string(name));
    }
    ::closedir(dir);
}

}  // namespace platform
