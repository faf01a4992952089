/*
 * Lists where an installation may work, and owns a private directory made in one of those places.
 * install_candidate_places returns absolute candidates in a fixed order. PrivateDirectory::create
 * makes a unique directory there, and its single owner deletes the directory with its contents on
 * destruction or move-assignment.
 */
#include "updater/install_places.hpp"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/xdg.hpp"

namespace platform::updater {

Error system_error_text(int error_number) {
    return Error(std::generic_category().message(error_number));
}

std::vector<std::filesystem::path> install_candidate_places(const std::string& installed_path) {
    std::vector<std::filesystem::path> raw;
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so /tmp is used.
    raw.emplace_back(tmpdir && *tmpdir ? tmpdir : "/tmp");
    // Unlike the XDG rule that other folders follow, a relative $XDG_CACHE_HOME counts here,
    // taken from the current folder like every other relative place.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache)
        raw.emplace_back(cache);
    else if (auto home = home_dir())
        raw.push_back(*home / ".cache");
    std::filesystem::path folder = std::filesystem::path(installed_path).parent_path();
    // A bare file name has no parent, so the current folder stands in. For example, "app.AppImage"
    // gives ".", which is made absolute below.
    raw.push_back(folder.empty() ? std::filesystem::path(".") : folder);

    std::vector<std::filesystem::path> places;
    for (const auto& place : raw) {
        std::error_code error;
        // A place that cannot be made absolute is dropped. The list may also be short by one when
        // no home directory is known.
        auto absolute = std::filesystem::absolute(place, error);
        if (!error)
            places.push_back(std::move(absolute));
    }
    return places;
}

Result<PrivateDirectory> PrivateDirectory::create(const std::filesystem::path& place,
                                                  const std::string& prefix) {
    // mkdtemp picks six random letters and digits, retries taken names and makes the
    // directory with mode 0700.
    std::string templ = (place / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return std::unexpected(system_error_text(errno));
    return PrivateDirectory(std::filesystem::path(templ));
}

PrivateDirectory::~PrivateDirectory() {
    remove();
}

// The source is left with an empty path, which remove() treats as nothing to delete, so only one
// owner ever removes the directory.
PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : m_path(std::exchange(other.m_path, {})) {}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void PrivateDirectory::remove() {
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
    m_path.clear();
}

}  // namespace platform::updater
