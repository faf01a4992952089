/*
 * Finds the one launcher entry file that the build placed under the packaging folder, and fails
 * the current test otherwise.
 */
#include "support/launcher_entry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace testsupport {

std::string launcher_entry_name() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(BRIVAN_PACKAGING_DIR) / "share/applications";
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened or read sets error and ends the loop with names empty, so the
    // count check below then fails.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        if (it->path().extension() == ".desktop")
            names.push_back(it->path().filename().string());
    EXPECT_EQ(names.size(), 1u) << "launcher entries in " << folder;
    return names.size() == 1 ? names.front() : std::string();
}

}  // namespace testsupport
