/*
 * Creates a unique folder with mkdtemp and removes it recursively on destruction, on move
 * assignment or through remove(). A moved-from or removed object holds an empty path, and remove()
 * does nothing on it.
 */
#include "support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace testsupport {

TempDir::TempDir(std::string_view prefix) {
    // An unset or empty TMPDIR falls back to /tmp: prefix "brivan-test" gives
    // "/tmp/brivan-test-XXXXXX", whose Xs mkdtemp replaces in place.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base ? std::string(base) : std::string("/tmp")) + "/" +
                          std::string(prefix) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    remove();
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

// The self-check keeps a self-move from deleting the folder it would keep.
TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void TempDir::remove() {
    if (m_path.empty())
        return;
    std::error_code ignored;
    // A test may have left read-only folders behind; make them writable so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks are skipped because is_directory follows them, and the permission change would
        // otherwise reach a folder outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The root gets owner rights as well, since the walk does not visit it.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // Errors are ignored: anything that cannot be removed stays, and the path is cleared either
    // way.
    std::filesystem::remove_all(m_path, ignored);
    m_path.clear();
}

}  // namespace testsupport
