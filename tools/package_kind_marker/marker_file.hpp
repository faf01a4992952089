// The package-kind marker inside a built program file: finding it, and overwriting it in
// place with the text of another kind.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/error.hpp"
#include "updater/package_kind.hpp"

namespace marker_tool {

struct FoundMarker {
    std::size_t offset = 0;
    platform::updater::PackageKind kind = platform::updater::PackageKind::unknown;
};

// The one place in the file that holds one of the five marker texts. A file that holds none,
// or more than one (in any mix of kinds), is refused: overwriting one copy of several would
// leave the program reading a kind that nobody chose.
platform::Result<FoundMarker> find_marker(const std::filesystem::path& file);

// Overwrites the marker's bytes, and only those, with the text of `kind`. The file keeps its
// place, its other bytes, its mode and its owner; a refused file is left exactly as it was.
platform::Result<void> write_marker(const std::filesystem::path& file,
                                    platform::updater::PackageKind kind);

}  // namespace marker_tool
