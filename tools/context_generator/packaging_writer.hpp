// The files that installing the program needs beside the executable, made from the same
// configuration record as the context: the launcher entry, the icons in the sizes a Linux
// desktop looks for, and a CMake include with the package's values for the packaging step.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app_config.hpp"

namespace generator {

struct PackagingFile {
    // Relative to the packaging folder; "share/..." is installed as it stands under the data
    // folder of the installation.
    std::filesystem::path path;
    std::string bytes;
};

// `project_dir` is the folder against which the configuration's icon paths are read.
Result<std::vector<PackagingFile>> packaging_files(const AppConfigData& config,
                                                   const std::filesystem::path& project_dir);

}  // namespace generator
