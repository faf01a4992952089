/*
 * Checks TrayIconFolder::create_in, which takes candidate parent folders in order and a name
 * prefix. It makes a private folder in the first parent that works, and the returned owner removes
 * that folder and its contents when it goes. Before making its own folder, creation removes
 * earlier runs' folders with the same prefix. A folder is spared while another process holds an
 * flock on it, and the folder of the current run is locked in the same way. Entries without the
 * prefix, and symbolic links, are left alone.
 */
#include "base/tray_icon_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "app-tray-";

TEST(TrayIconFolder, IsMadeInTheFirstPlaceThatTakesItAndGoesWithItsOwner) {
    testsupport::TempDir dir;
    std::ofstream(dir / "a-file") << "not a folder";
    fs::path folder;
    {
        // The regular file cannot hold a folder, so creation moves on to the "cache" parent, which
        // does not exist yet.
        auto made = TrayIconFolder::create_in({dir / "a-file", dir / "cache"}, kPrefix);
        ASSERT_TRUE(made) << made.error().message;
        folder = (*made)->path();
        EXPECT_EQ(folder.parent_path(), dir / "cache");
        EXPECT_TRUE(folder.filename().string().starts_with(kPrefix));
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Only the owner may enter or read the folder.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        std::ofstream(folder / "main.png") << "png";
    }
    // Leaving the scope destroys the owner, which removes the folder along with the file written
    // into it.
    EXPECT_FALSE(fs::exists(folder));

    // When no candidate can take the folder, the result is an error with a fixed message.
    auto none = TrayIconFolder::create_in({dir / "a-file", dir / "a-file" / "below"}, kPrefix);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "failed to create the tray icon folder");
}

TEST(TrayIconFolder, OnlyTheUnlockedFoldersOfEarlierRunsAreRemoved) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "app-tray-stale");
    std::ofstream(dir / "app-tray-stale" / "main.png") << "old";
    fs::create_directories(dir / "app-tray-running");
    fs::create_directories(dir / "other-tray-x");
    // A link whose name has the prefix points at a folder without it; the test checks that the
    // link itself survives.
    fs::create_symlink(dir / "other-tray-x", dir / "app-tray-link");
    // A running program holds its folder's lock.
    int running = ::open((dir / "app-tray-running").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(running, 0);
    // An exclusive flock on the open directory stands in for a running program that holds its
    // folder.
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    // One create_in both makes the new folder and runs the clean-up, so the outcomes can be
    // checked right after it returns.
    auto made = TrayIconFolder::create_in({dir.path()}, kPrefix);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_FALSE(fs::exists(dir / "app-tray-stale"));
    EXPECT_TRUE(fs::exists(dir / "app-tray-running"));
    EXPECT_TRUE(fs::exists(dir / "other-tray-x"));
    EXPECT_TRUE(fs::is_symlink(dir / "app-tray-link")) << "links are not followed";

    // This run's own folder is locked in turn: a second run's clean-up leaves it.
    auto second = TrayIconFolder::create_in({dir.path()}, kPrefix);
    ASSERT_TRUE(second);
    // The first result is still alive and holds its lock, so the second run's clean-up must leave
    // its folder.
    EXPECT_TRUE(fs::exists((*made)->path()));
    ::close(running);
}

}  // namespace
}  // namespace platform
