/*
 * These tests run create_own_folders on missing parents, a trailing slash, an existing folder, a
 * path through a symlinked folder, and paths blocked by a file. They run with umask 0, so the 0755
 * modes checked afterwards must come from the function and not from the process mask.
 */
#include "base/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits. A failed stat is reported, and the zeroed struct then yields 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Under an open umask the new folders still take no writes from others; what stands there
// already is kept, and anything but a folder in the way is an error.
TEST(OwnFolders, MadeWithoutWritesForOthersAndExistingOnesKept) {
    testsupport::TempDir dir{"brivan-folders"};
    ASSERT_TRUE(testsupport::write_file(dir / "file", "x"));
    fs::create_directory(dir / "open");
    // "open" is widened to 0777 so the test can see that an existing folder's mode is not
    // narrowed.
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
    fs::create_directory_symlink(dir / "open", dir / "link");
    struct Case {
        const char* what;
        fs::path folder;
        bool made;
    };
    const Case cases[] = {
        {"missing parents", dir / "a" / "b" / "c", true},
        {"a trailing slash", dir / "d" / "", true},
        {"an existing folder", dir / "open", true},
        {"through a link to a folder", dir / "link" / "inside", true},
        {"a file in the way", dir / "file", false},
        {"below a file", dir / "file" / "below", false},
    };
    // With umask 0 nothing is masked off. The old mask is restored after the loop, because a
    // failing EXPECT does not leave the test early.
    const mode_t old_mask = ::umask(0);
    for (const Case& c : cases) {
        std::error_code error = platform::create_own_folders(c.folder);
        EXPECT_EQ(!error, c.made) << c.what << ": " << error.message();
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(c.folder)) << c.what;
        }
    }
    ::umask(old_mask);
    // Each level that was made must be 0755, intermediate parents included. "open/inside" was
    // created through the link, so it lands inside "open".
    for (const fs::path& made :
         {dir / "a", dir / "a" / "b", dir / "a" / "b" / "c", dir / "d", dir / "open" / "inside"})
        EXPECT_EQ(mode_of(made), 0755u) << made;
    EXPECT_EQ(mode_of(dir / "open"), 0777u) << "an existing folder is left as it is";
}

}  // namespace
