// The private folder that holds the tray icon's image file: the indicator library takes the
// image from a file, and the panel reads that file by its path. Any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform {

// The places tried, in order: the runtime folder when it exists, belongs to the user and is
// writable; the cache folder; the temporary folder. Read from the environment at call time.
std::vector<std::filesystem::path> tray_icon_folder_places();

// A folder "<prefix>XXXXXX" of mode 0700, locked for as long as this value lives, so that a
// later run can tell it from the folder of a run that ended without removing its own.
class TrayIconFolder {
public:
    // Removes the unlocked folders of earlier runs in every place, then makes a new one in
    // the first place that takes it; "failed to create the tray icon folder" when none does.
    static Result<std::unique_ptr<TrayIconFolder>> create(std::string_view prefix);
    static Result<std::unique_ptr<TrayIconFolder>> create_in(
        const std::vector<std::filesystem::path>& places, std::string_view prefix);
    // Removes the folder and the files in it.
    ~TrayIconFolder();

    TrayIconFolder(const TrayIconFolder&) = delete;
    TrayIconFolder& operator=(const TrayIconFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    TrayIconFolder(std::filesystem::path path, int lock_fd)
        : m_path(std::move(path)), m_lock_fd(lock_fd) {}

    std::filesystem::path m_path;
    int m_lock_fd = -1;
};

}  // namespace platform
