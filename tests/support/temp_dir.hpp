// A private temporary folder, removed with everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    // Creates a fresh folder (mode 0700) below $TMPDIR or /tmp whose name starts with
    // `prefix`. Aborts the test program when the folder cannot be made: nothing sensible can
    // run without it.
    explicit TempDir(std::string_view prefix = "brivan-test");
    ~TempDir();

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return m_path / child;
    }

    // Removes the folder now; the destructor then does nothing.
    void remove();

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
