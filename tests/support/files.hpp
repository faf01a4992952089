// Reading what a program left on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes `content` to `path`, creating missing parent folders. False on failure.
bool write_file(const std::filesystem::path& path, const std::string& content);

// Every entry below `dir` (folders too), as paths relative to it, sorted. Empty when `dir`
// does not exist.
std::vector<std::string> files_below(const std::filesystem::path& dir);

}  // namespace testsupport
