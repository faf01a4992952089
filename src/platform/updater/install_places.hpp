// Where an installation may make its private directory, and the directory itself.
// Reads TMPDIR, XDG_CACHE_HOME and HOME when called. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace platform::updater {

// In order: the temporary directory ($TMPDIR, else /tmp), the user's cache directory
// ($XDG_CACHE_HOME, even a relative one, else ~/.cache), the directory of `installed_path`.
// Relative places are made absolute against the current directory; places that cannot be determined
// are left out.
std::vector<std::filesystem::path> install_candidate_places(const std::string& installed_path);

// A directory of mode 0700 made for one installation and removed, with everything in it,
// when its owner goes.
class PrivateDirectory {
public:
    // Makes "<place>/<prefix>XXXXXX" with six random letters and digits, trying new names
    // while a name is taken.
    static Result<PrivateDirectory> create(const std::filesystem::path& place,
                                           const std::string& prefix);
    ~PrivateDirectory();
    PrivateDirectory(PrivateDirectory&& other) noexcept;
    PrivateDirectory& operator=(PrivateDirectory&& other) noexcept;
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void remove();

private:
    explicit PrivateDirectory(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

Error system_error_text(int error_number);

}  // namespace platform::updater
