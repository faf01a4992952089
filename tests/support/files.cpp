/*
 * Small disk helpers for tests: reading a whole file, writing one together with its folders, and
 * listing a directory tree as sorted relative paths.
 */
#include "support/files.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace testsupport {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return content.str();
}

bool write_file(const std::filesystem::path& path, const std::string& content) {
    std::error_code ignored;
    // A folder that cannot be created is ignored here. The open below then fails and false is
    // returned.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the stream, so a failed write shows in the state tested next.
    out.close();
    return static_cast<bool>(out);
}

std::vector<std::string> files_below(const std::filesystem::path& dir) {
    std::vector<std::string> result;
    std::error_code error;
    // A missing or unreadable `dir` makes construction set `error`, which gives an empty list. An
    // error part-way through the walk stops it and keeps what was listed so far.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        result.push_back(std::filesystem::relative(it->path(), dir, error).string());
    // Directory iteration order is unspecified; sorting makes the result comparable.
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace testsupport
