/*
 * Tests write_file_atomically against a real temporary folder: the mode a new or replaced file
 * gets, how symbolic links are followed to their target, what a failed write leaves, how stale
 * temporaries are cleared, and how a read-only folder is handled. Each test gets a fresh TempDir
 * from the AtomicFile fixture and compares the folder listing from files_below to show that no
 * temporary stays behind. Mode tests set the process umask and restore it at their end. The
 * read-only-folder test forks through run_unprivileged, so folder permissions apply even when the
 * suite runs as root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/atomic_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::files_below;
using testsupport::read_file;
using testsupport::write_file;

// lstat reports a link itself rather than its target. The 07777 mask keeps the permission, setuid,
// setgid and sticky bits and drops the file-type bits.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Runs `body` in a child process as the unprivileged user "nobody" (when the test runs as
// root, which ignores folder permissions) and gives its exit status.
int run_unprivileged(const std::function<int()>& body) {
    // setgid comes before setuid because once the uid is dropped the process may no longer change
    // its group. Exit status 99 means dropping failed, and 98 means the child did not exit
    // normally, so neither is confused with body's 0 or 1.
    pid_t child = ::fork();
    if (child == 0) {
        // _exit ends the child without running exit handlers or flushing buffers it shares with
        // the parent test process.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

class AtomicFile : public ::testing::Test {
protected:
    fs::path target() const { return m_dir / "state.json"; }
    testsupport::TempDir m_dir{"brivan-atomic"};
};

TEST_F(AtomicFile, ANewFileGetsTheUsualModeAndAnExistingOneKeepsItsOwn) {
    // With umask 022 a new file gets 0666 & ~022 = 0644.
    mode_t old_mask = ::umask(022);
    ASSERT_TRUE(write_file_atomically(target(), "new"));
    EXPECT_EQ(mode_of(target()), 0644u);

    // Existing modes are kept, including 0444: a read-only target is still replaced and stays
    // read-only.
    const unsigned kept_modes[] = {0600, 0640, 0444, 0755};
    for (unsigned mode : kept_modes) {
        ASSERT_EQ(::chmod(target().c_str(), mode), 0);
        ASSERT_TRUE(write_file_atomically(target(), "again " + std::to_string(mode)));
        EXPECT_EQ(mode_of(target()), mode);
        EXPECT_EQ(read_file(target()), "again " + std::to_string(mode));
    }
    ::umask(old_mask);
    EXPECT_EQ(files_below(m_dir.path()), std::vector<std::string>{"state.json"});
}

// Whatever the umask, and whatever an earlier run left: the program reads its files back (and
// the login entry says what runs at login), so nobody else may write to them.
TEST_F(AtomicFile, NoFileIsLeftWritableByGroupOrOthers) {
    // Under umask 0 a new file still gets 0644, so the result does not depend on the caller's
    // umask.
    mode_t old_mask = ::umask(0);
    ASSERT_TRUE(write_file_atomically(target(), "new"));
    EXPECT_EQ(mode_of(target()), 0644u) << "a new file under umask 000";

    struct Case {
        unsigned before, after;
    };
    // Group and other write bits are cleared and every other bit is kept: 0666 becomes 0644, 0620
    // and 0602 become 0600, and 0640 is unchanged.
    const Case cases[] = {{0666, 0644}, {0777, 0755}, {0620, 0600}, {0602, 0600}, {0640, 0640}};
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(target().c_str(), c.before), 0);
        ASSERT_TRUE(write_file_atomically(target(), "again"));
        EXPECT_EQ(mode_of(target()), c.after) << std::oct << c.before;
    }
    ::umask(old_mask);
}

TEST_F(AtomicFile, ALinkIsReplacedAtItsTargetAndStaysALink) {
    fs::create_directory(m_dir / "real");
    ASSERT_TRUE(write_file(m_dir / "real" / "file", "old"));
    ::chmod((m_dir / "real" / "file").c_str(), 0600);
    struct Case {
        const char* what;
        fs::path link;
        fs::path points_to;
        fs::path written;
    };
    // A relative link is resolved against the link's own folder. A chained link is followed to its
    // end. A dangling link creates the file it names ("later").
    const Case cases[] = {
        {"an absolute link", m_dir / "absolute", m_dir / "real" / "file", m_dir / "real" / "file"},
        {"a relative link", m_dir / "relative", "real/file", m_dir / "real" / "file"},
        {"a link to a link", m_dir / "chained", "absolute", m_dir / "real" / "file"},
        {"a dangling link", m_dir / "dangling", "real/later", m_dir / "real" / "later"},
    };
    for (const Case& c : cases) {
        fs::create_symlink(c.points_to, c.link);
        ASSERT_TRUE(write_file_atomically(c.link, c.what)) << c.what;
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.what;
        EXPECT_EQ(read_file(c.written), c.what) << c.what;
    }
    EXPECT_EQ(mode_of(m_dir / "real" / "file"), 0600u) << "the target's own mode stays";
    // Only the link targets were written inside real/; no temporary is left there.
    EXPECT_EQ(files_below(m_dir / "real"), (std::vector<std::string>{"file", "later"}));

    fs::create_symlink("loop-b", m_dir / "loop-a");
    fs::create_symlink("loop-a", m_dir / "loop-b");
    EXPECT_FALSE(write_file_atomically(m_dir / "loop-a", "x")) << "a loop of links is an error";
}

TEST_F(AtomicFile, AFailureLeavesTheTargetAndNoTemporary) {
    // The target is a folder: the write fails and leaves the folder and its contents untouched.
    fs::create_directory(target());
    ASSERT_TRUE(write_file(target() / "inside", "kept"));
    EXPECT_FALSE(write_file_atomically(target(), "content"));
    EXPECT_EQ(files_below(m_dir.path()),
              (std::vector<std::string>{"state.json", "state.json/inside"}));
    // A missing parent folder is also a failure.
    EXPECT_FALSE(write_file_atomically(m_dir / "missing" / "file", "content"));
}

TEST_F(AtomicFile, StaleTemporariesGoAndTheirNamesNeverBlockASave) {
    // Names an earlier run could have left: the old scheme with a process id that repeats
    // in a PID namespace, and the current one.
    const std::vector<std::string> stale = {".state.json.tmp-" + std::to_string(::getpid()) + "-0",
                                            ".state.json.tmp-1-0", ".state.json.tmp-0123abcd"};
    for (const std::string& name : stale)
        ASSERT_TRUE(write_file(m_dir / name, "half"));
    // The temporary of another file name is not this target's and must stay.
    ASSERT_TRUE(write_file(m_dir / ".other.json.tmp-1-0", "not ours"));
    // A temporary that a running writer holds locked is not stale.
    int busy = ::open((m_dir / ".state.json.tmp-busy").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(busy, 0);
    // The exclusive flock marks the temporary as held by a live writer, so cleanup keeps it.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    ASSERT_TRUE(write_file_atomically(target(), "saved"));
    EXPECT_EQ(read_file(target()), "saved");
    // All three stale names are gone, while the other file's temporary and the locked one remain
    // beside the saved file.
    EXPECT_EQ(
        files_below(m_dir.path()),
        (std::vector<std::string>{".other.json.tmp-1-0", ".state.json.tmp-busy", "state.json"}));
    ::close(busy);
}

TEST_F(AtomicFile, AFolderThatTakesNoNewFileStillHasItsWritableFileRewritten) {
    const fs::path folder = m_dir / "config";
    fs::create_directory(folder);
    ASSERT_TRUE(write_file(folder / "state.json", "a much longer old content"));
    ASSERT_TRUE(write_file(folder / "locked.json", "old"));
    ::chmod((folder / "locked.json").c_str(), 0444);
    // As root, everything is handed to uid and gid 65534, so the unprivileged child owns the files
    // but still cannot add entries to the 0555 folder.
    if (::geteuid() == 0) {
        for (const fs::path& path :
             {m_dir.path(), folder, folder / "state.json", folder / "locked.json"})
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // The folder takes no new file, but state.json is writable, so it is rewritten in place. The
    // read-back below shows the shorter new content with no tail of the longer old one.
    EXPECT_EQ(run_unprivileged(
                  [&] { return write_file_atomically(folder / "state.json", "new") ? 0 : 1; }),
              0);
    EXPECT_EQ(read_file(folder / "state.json"), "new");
    // A 0444 file in a 0555 folder can be neither replaced nor rewritten, so the write fails and
    // the old content stays.
    EXPECT_EQ(run_unprivileged(
                  [&] { return write_file_atomically(folder / "locked.json", "new") ? 0 : 1; }),
              1)
        << "a file that is not writable either is an error";
    EXPECT_EQ(read_file(folder / "locked.json"), "old");
    EXPECT_EQ(run_unprivileged(
                  [&] { return write_file_atomically(folder / "absent.json", "new") ? 0 : 1; }),
              1)
        << "a new file needs a writable folder";
    EXPECT_EQ(files_below(folder), (std::vector<std::string>{"locked.json", "state.json"}));
    ::chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace platform
