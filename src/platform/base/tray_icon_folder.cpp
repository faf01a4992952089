#include "base/tray_icon_folder.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/prefixed_entries.hpp"
#include "base/xdg.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Entries of a place looked at for stale folders, and files removed from one folder: the
// places are shared, but what is ours in them is a handful of entries.
constexpr int kMaxEntriesScanned = 4096;
// New folders tried in one place when another run's clean-up takes one away at once.
constexpr int kCreateAttempts = 4;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// After `su` the runtime folder may still name the first user's folder, or one that is gone
// with the first user's session: neither is a place for this user's files.
bool usable_runtime_folder(const fs::path& folder) {
    struct stat info {};
    return folder.is_absolute() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The files directly inside, then the folder. Nothing below a subfolder is followed.
void remove_folder(const fs::path& folder) {
    for_each_prefixed_entry(folder, "", kMaxEntriesScanned, [](const fs::path& entry) {
        if (entry.filename() != "." && entry.filename() != "..")
            ::unlink(entry.c_str());
    });
    ::rmdir(folder.c_str());
}

// Opens the folder and takes its lock; -1 when it is no folder of this user or is locked.
int lock_own_folder(const fs::path& folder, int lock_mode) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && opened.st_uid == ::geteuid() && ::flock(fd, lock_mode) == 0 &&
        ::lstat(folder.c_str(), &named) == 0 && same_file(opened, named)) {
        return fd;
    }
    ::close(fd);
    return -1;
}

// A running program holds its folder's lock until it removes the folder, so a folder whose
// lock can be taken was left by a run that ended without clean-up (a failed set-up, a
// signal, the end of the session). The lock goes with the process, whatever its id.
void remove_stale_folders(const fs::path& place, const std::string& prefix) {
    for_each_prefixed_entry(place, prefix, kMaxEntriesScanned, [](const fs::path& folder) {
        int fd = lock_own_folder(folder, LOCK_EX | LOCK_NB);
        if (fd < 0)
            return;
        remove_folder(folder);
        ::close(fd);
    });
}

}  // namespace

std::vector<fs::path> tray_icon_folder_places() {
    std::vector<fs::path> places;
    // Read directly: GLib's runtime folder falls back to the cache folder when it is unset,
    // and that fallback is tried here in its own turn.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && usable_runtime_folder(runtime))
        places.emplace_back(runtime);
    if (auto cache = cache_base_dir())
        places.push_back(*cache);
    places.emplace_back(g_get_tmp_dir());
    return places;
}

Result<std::unique_ptr<TrayIconFolder>> TrayIconFolder::create(std::string_view prefix) {
    return create_in(tray_icon_folder_places(), prefix);
}

Result<std::unique_ptr<TrayIconFolder>> TrayIconFolder::create_in(
    const std::vector<fs::path>& places, std::string_view prefix_text) {
    const std::string prefix(prefix_text);
    for (const fs::path& place : places)
        remove_stale_folders(place, prefix);
    for (const fs::path& place : places) {
        // The cache folder may not exist yet in a fresh home; a missing runtime or temporary
        // folder is not made here.
        g_mkdir_with_parents(place.c_str(), 0700);
        for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
            std::string folder = (place / (prefix + "XXXXXX")).string();
            if (!g_mkdtemp_full(folder.data(), 0700))
                break;
            // Another run's clean-up may take the new folder before it is locked: it is then
            // gone, and another is made.
            int fd = lock_own_folder(folder, LOCK_EX);
            if (fd >= 0)
                return std::unique_ptr<TrayIconFolder>(new TrayIconFolder(folder, fd));
            ::rmdir(folder.c_str());
        }
    }
    return fail("failed to create the tray icon folder");
}

TrayIconFolder::~TrayIconFolder() {
    remove_folder(m_path);
    if (m_lock_fd >= 0)
        ::close(m_lock_fd);
}

}  // namespace platform
