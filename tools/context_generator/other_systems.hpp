// The packaging values for other operating systems' installers, as the configuration file
// gives them. The generator reads and checks them so that the file stays one valid whole for
// every system's build, and keeps them here: nothing of them reaches the program or the Linux
// packages.
#pragma once

#include <cstdint>
#include <string>

namespace generator {

// Placement of the items in the macOS disk-image installer window.
struct DiskImageLayout {
    std::uint64_t window_width = 0;
    std::uint64_t window_height = 0;
    std::uint64_t app_x = 0;
    std::uint64_t app_y = 0;
    std::uint64_t applications_folder_x = 0;
    std::uint64_t applications_folder_y = 0;
};

struct OtherSystemsBundle {
    std::string macos_minimum_system_version;
    bool macos_hardened_runtime = false;
    DiskImageLayout macos_disk_image;
    std::string ios_minimum_system_version;
    std::uint64_t android_min_sdk_version = 0;
    bool windows_allow_downgrades = false;
    bool windows_installer_per_user = false;
};

}  // namespace generator
