// Installing updates into temporary folders: the AppImage replacement on real file systems
// (tmpfs mounts when run as root) and deb/rpm installs through recording test doubles of
// pkexec, zenity, kdialog and sudo placed first on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/scoped_env.hpp"
#include "signing.hpp"
#include "support/launch_record.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "updater/appimage_install.hpp"
#include "updater/install.hpp"
#include "updater/install_places.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform::updater;
using updater_test::read_file;
using updater_test::run_program;
using updater_test::write_file;
using namespace std::chrono_literals;

// A view of the string's own bytes, valid only while `s` lives.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Permission bits together with the set-id and sticky bits; a failed stat leaves st zeroed, so a
// missing file reads as 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Sorted, so a folder compares equal to a listed vector whatever order the directory gives; a
// missing folder throws.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The ELF magic and 200 bytes, 204 in all: the smallest package the tests install.
const std::string kElf =
    "\x7f"
    "ELF" +
    std::string(200, 'n');
// 104 bytes of other content, so a read tells the old file from kElf.
const std::string kOld =
    "\x7f"
    "ELF" +
    std::string(100, 'o');

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    void set(const std::string& name, const std::string& value) {
        // The old value is saved before it changes, so the destructor can put it back.
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    ~ScopedEnvironment() {
        // In reverse, so a name set twice ends with the value saved first: set("TMPDIR", "a") then
        // set("TMPDIR", "b") saves the original and then "a", and restoring "a" first and the
        // original last leaves the original.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    void remember(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        // An unset variable is saved as nullopt, so it is unset again rather than left set to an
        // empty string.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A tmpfs mounted for one test; only root may mount, so tests skip without it.
class TmpfsMount {
public:
    explicit TmpfsMount(fs::path at, unsigned long flags = 0) : m_path(std::move(at)) {
        fs::create_directories(m_path);
        // Fails without root; m_mounted stays false and the test skips. The 4 MiB size is what
        // makes the test with a larger package run out of space.
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", flags, "size=4m,mode=0755") == 0;
    }
    ~TmpfsMount() {
        // MNT_DETACH unmounts even while something below is still open.
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Keeps the files written so far and makes every later write there fail.
    bool remount_read_only() {
        return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
    }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// TMPDIR and XDG_CACHE_HOME point inside m_root, so any private directory or file an install
// leaves behind shows up in m_root's tmp folder or in apps.
class AppImageReplacement : public ::testing::Test {
protected:
    // Made before any test changes TMPDIR, so its files stay out of the watched folders.
    static void SetUpTestSuite() { s_signer = std::make_unique<updater_test::TestSigner>(); }
    static void TearDownTestSuite() { s_signer.reset(); }

    void SetUp() override {
        // apps, tmp and cache share m_root's file system, so the install can place its private
        // directory in any of them.
        fs::create_directories(m_root / "tmp");
        fs::create_directories(m_root / "cache");
        fs::create_directories(m_root / "apps");
        m_env.set("TMPDIR", (m_root / "tmp").string());
        m_env.set("XDG_CACHE_HOME", (m_root / "cache").string());
        // Mode 0751 is unusual enough that a test sees whether the old bits were carried over.
        write_file(m_installed, kOld, 0751);
    }

    // Makes a gzip-compressed tar archive of the given files (path in the archive, content,
    // mode) with the tar tool. Mode 0 makes a symbolic link to the content instead.
    std::string make_archive(
        const std::vector<std::tuple<std::string, std::string, unsigned>>& files) {
        const fs::path src = m_root / "archive-src";
        // Removes the last archive's files, so only the files given now go in.
        fs::remove_all(src);
        // The names go on the command line in the order given, so the archive keeps that order;
        // the "first AppImage entry" in the tests depends on it.
        std::vector<std::string> argv = {"tar", "-czf", (m_root / "pkg.tar.gz").string(), "-C",
                                         src.string()};
        for (const auto& [name, content, mode] : files) {
            fs::create_directories((src / name).parent_path());
            if (mode == 0)
                fs::create_symlink(content, src / name);
            else
                write_file(src / name, content, mode);
            argv.push_back(name);
        }
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
        // value.
        EXPECT_TRUE(run_program(argv));
        return read_file(m_root / "pkg.tar.gz");
    }

    void expect_untouched() {
        EXPECT_EQ(read_file(m_installed), kOld);
        EXPECT_EQ(mode_of(m_installed), 0751u);
        EXPECT_EQ(entries(m_root / "apps"), std::vector<std::string>{"app.AppImage"});
        EXPECT_TRUE(entries(m_root / "tmp").empty());
    }

    static inline std::unique_ptr<updater_test::TestSigner> s_signer;
    // Declared before m_installed, which is built from it; members are initialized in declaration
    // order.
    testsupport::TempDir m_root{"updater-install"};
    fs::path m_installed = m_root / "apps" / "app.AppImage";
    // Declared last, so it is destroyed first and the environment is restored before the temporary
    // folder goes.
    ScopedEnvironment m_env;
};

TEST_F(AppImageReplacement, AnElfPackageReplacesTheFileWithItsPermissionBits) {
    // The bytes start with the ELF magic, so they are written over the file as they are.
    auto result = install_package(bytes_of(kElf), m_installed.string(), PackageKind::appimage);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_file(m_installed), kElf);
    EXPECT_EQ(mode_of(m_installed), 0751u);
    // The private directory with the parked old program is gone.
    EXPECT_TRUE(entries(m_root / "tmp").empty());
    EXPECT_EQ(entries(m_root / "apps"), std::vector<std::string>{"app.AppImage"});
}

TEST_F(AppImageReplacement, AGzipPackageUnpacksItsFirstAppImageEntry) {
    // In archive order: a plain file, a name of the wrong case, a link and then the regular
    // AppImage; the install takes dir/Brand-New.AppImage, passing over the link and the lowercase
    // name, and ignores second.AppImage.
    const std::string package = make_archive({
        {"README", "read me", 0644},
        {"lower.appimage", "wrong case", 0755},
        {"link.AppImage", "/etc/passwd", 0},
        {"dir/Brand-New.AppImage", kElf, 0755},
        {"second.AppImage", "not the first", 0755},
    });
    // PackageKind::unknown gives the same result, so the gzip bytes alone choose unpacking.
    for (PackageKind kind : {PackageKind::appimage, PackageKind::unknown}) {
        // Each round starts from the old file with mode 0751.
        write_file(m_installed, kOld, 0751);
        auto result = install_package(bytes_of(package), m_installed.string(), kind);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_FALSE(fs::is_symlink(m_installed));
        EXPECT_EQ(read_file(m_installed), kElf);
        // The old file's bits, as for an ELF package, whatever the entry's were.
        EXPECT_EQ(mode_of(m_installed), 0751u);
        EXPECT_TRUE(entries(m_root / "tmp").empty());
    }
}

TEST_F(AppImageReplacement, AnUnpackedEntryTakesTheOldFilesPermissionBits) {
    struct Case {
        unsigned entry_mode;
        unsigned old_mode;
    } cases[] = {{0644, 0755}, {0600, 0751}, {0777, 0700}};
    for (const auto& c : cases) {
        const std::string package = make_archive({{"Brivan.AppImage", kElf, c.entry_mode}});
        write_file(m_installed, kOld, c.old_mode);
        auto result =
            install_package(bytes_of(package), m_installed.string(), PackageKind::appimage);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(read_file(m_installed), kElf);
        EXPECT_EQ(mode_of(m_installed), c.old_mode) << std::oct << c.entry_mode;
    }
}

TEST_F(AppImageReplacement, RefusedPackagesLeaveTheFileUntouched) {
    struct Case {
        std::string name;
        std::string package;
        std::string error;
    } cases[] = {
        {"archive without an AppImage",
         make_archive({{"README", "read me", 0644}, {"app.appimage", "x", 0755}}),
         "binary for the current target not found in the archive"},
        {"neither gzip nor ELF", "#!/bin/sh\necho hello\n" + std::string(100, ' '),
         "invalid updater binary format"},
        {"a short ELF header",
         "\x7f"
         "ELF" +
             std::string(10, 'x'),
         "invalid updater binary format"},
        {"a gzip magic alone", "\x1f\x8b", "invalid updater binary format"},
        // The first AppImage entry is the one that would be installed; it must be a program.
        {"an empty entry",
         make_archive({{"Brivan.AppImage", "", 0755}, {"b.AppImage", kElf, 0755}}),
         "invalid updater binary format"},
        {"a script entry",
         make_archive(
             {{"Brivan.AppImage", "#!/bin/sh\necho hello\n" + std::string(100, ' '), 0755}}),
         "invalid updater binary format"},
        {"a short ELF entry", make_archive({{"Brivan.AppImage", kElf.substr(0, 52), 0755}}),
         "invalid updater binary format"},
    };
    for (const auto& c : cases) {
        auto result =
            install_package(bytes_of(c.package), m_installed.string(), PackageKind::appimage);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.error) << c.name;
        // After each refusal the old file, its bits and both folders are as SetUp left them.
        expect_untouched();
    }
}

// A program of `size` bytes that starts as an ELF file; `seed` tells versions apart.
std::string large_program(std::size_t size, unsigned char seed) {
    std::string bytes = kElf;
    bytes.reserve(size);
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes.push_back(static_cast<char>((i * 131 + seed + (i >> 12)) & 0xff));
    return bytes;
}

// True when some file below `dir` holds part of a program of `size` bytes: the new one is
// being written.
bool partly_written_file_below(const fs::path& dir, std::size_t size) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored))
            continue;
        const auto length = it->file_size(ignored);
        if (!ignored && length > 0 && length < size)
            return true;
    }
    return false;
}

TEST_F(AppImageReplacement, AKilledInstallLeavesTheOldOrTheNewProgramComplete) {
    // Large enough that its write is caught under way.
    const std::size_t size = 24u << 20;
    const std::string old_program = large_program(size, 'o');
    const std::string new_program = large_program(size, 'n');
    const std::string archive = make_archive({{"Brivan.AppImage", new_program, 0755}});
    struct Package {
        const char* name;
        const std::string& bytes;
    } packages[] = {{"ELF", new_program}, {"tar.gz", archive}};
    struct Moment {
        const char* name;
        bool once_writing;  // wait until the new program's bytes are on their way to the disk
        std::chrono::microseconds then;
    } moments[] = {
        {"at once", false, 0us},         {"after 2 ms", false, 2000us},
        {"after 10 ms", false, 10000us}, {"after 40 ms", false, 40000us},
        {"while writing", true, 0us},    {"later while writing", true, 3000us},
    };
    for (const auto& package : packages) {
        for (const auto& moment : moments) {
            SCOPED_TRACE(std::string(package.name) + ", killed " + moment.name);
            write_file(m_installed, old_program, 0755);
            // The install runs in a child, so it can be killed at any moment without harming the
            // test.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto result = install_package(bytes_of(package.bytes), m_installed.string(),
                                              PackageKind::appimage);
                ::_exit(result ? 0 : 1);
            }
            bool writing = false;
            if (moment.once_writing) {
                const auto give_up = std::chrono::steady_clock::now() + 20s;
                // Polls until a partial file shows up, the child has already ended or 20 seconds
                // have passed.
                while (!writing && std::chrono::steady_clock::now() < give_up &&
                       ::waitpid(child, nullptr, WNOHANG) == 0)
                    writing = partly_written_file_below(m_root.path(), size);
            }
            std::this_thread::sleep_for(moment.then);
            ::kill(child, SIGKILL);
            int status = 0;
            // Reaps the child, so no install process is left before the next round.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (moment.once_writing) {
                EXPECT_TRUE(writing) << "the write was not seen";
                EXPECT_TRUE(WIFSIGNALED(status)) << "the install ended before the kill";
            }

            const std::string now = read_file(m_installed);
            // All or nothing: whole old or whole new program, never a mix or a cut.
            EXPECT_TRUE(now == old_program || now == new_program)
                << "the installed file holds " << now.size() << " bytes of neither program";

            // The next install works and leaves nothing of the killed one behind.
            auto next =
                install_package(bytes_of(kElf), m_installed.string(), PackageKind::appimage);
            ASSERT_TRUE(next) << next.error().message;
            EXPECT_EQ(read_file(m_installed), kElf);
            EXPECT_EQ(entries(m_root / "apps"), std::vector<std::string>{"app.AppImage"});
            EXPECT_TRUE(entries(m_root / "tmp").empty());
        }
    }
}

TEST_F(AppImageReplacement, ALinkPlantedDuringTheInstallIsNeverWrittenThrough) {
    // A file outside apps with unusual content and bits, so any write through a link would show.
    const fs::path victim = m_root / "victim";
    write_file(victim, "precious", 0600);
    const std::string program = large_program(4u << 20, 'n');
    const std::string archive = make_archive({{"Brivan.AppImage", program, 0755}});
    for (const std::string* package : {&program, &archive}) {
        for (int run = 0; run < 5; ++run) {
            // The last run's attacker may have left its link there after the install: writing
            // the old program through it would spoil the victim before this run began.
            fs::remove(m_installed);
            write_file(m_installed, kOld, 0751);
            // Another process with write access to the folder: whenever the installed path is
            // free it puts a link to the victim there, and once anything else appears in the
            // folder it swaps the installed file for such a link.
            std::atomic<bool> done = false;
            // Plays the other process described above, in a thread of this test.
            std::thread attacker([&] {
                bool swapped = false;
                while (!done) {
                    std::error_code error;
                    // symlink_status does not follow links, so a link left here counts as taken
                    // even when its target is gone.
                    if (!fs::exists(fs::symlink_status(m_installed, error))) {
                        // Fails when the path was taken meanwhile; the next round looks again.
                        std::ignore = ::symlink(victim.c_str(), m_installed.c_str());
                        continue;
                    }
                    if (swapped)
                        continue;
                    // Any other entry appearing in apps, such as a private directory or a parked
                    // old file, prompts the single swap.
                    for (const auto& e : fs::directory_iterator(m_root / "apps", error)) {
                        if (e.path() == m_installed)
                            continue;
                        const fs::path link = m_root / "planted";
                        // Without the link the rename fails too, and the next round tries again.
                        std::ignore = ::symlink(victim.c_str(), link.c_str());
                        ::rename(link.c_str(), m_installed.c_str());
                        swapped = true;
                        break;
                    }
                }
            });
            auto result =
                install_package(bytes_of(*package), m_installed.string(), PackageKind::appimage);
            done = true;
            attacker.join();
            // Compared with EXPECT_TRUE so a mismatch does not print the content.
            EXPECT_TRUE(read_file(victim) == "precious") << "written through, run " << run;
            EXPECT_EQ(mode_of(victim), 0600u) << "run " << run;
            // The install itself succeeds despite the interference.
            ASSERT_TRUE(result) << result.error().message;
            // A link there now was put there after the new program was in place: the install
            // makes none.
            if (!fs::is_symlink(m_installed)) {
                EXPECT_TRUE(read_file(m_installed) == program) << "run " << run;
            }
        }
    }
}

TEST_F(AppImageReplacement, AnInstalledPathThatIsALinkKeepsTheLinkAndUpdatesItsTarget) {
    const fs::path versions = m_root / "apps" / "versions";
    fs::create_directories(versions);
    const fs::path link = m_root / "apps" / "Brivan.AppImage";
    // A relative link into versions; the install must leave it as it is.
    fs::create_symlink("versions/Brivan-1.3.AppImage", link);
    const std::string archive = make_archive({{"Brivan.AppImage", kElf, 0644}});
    for (const std::string* package : {&kElf, &archive}) {
        write_file(versions / "Brivan-1.3.AppImage", kOld, 0751);
        auto result = install_package(bytes_of(*package), link.string(), PackageKind::appimage);
        ASSERT_TRUE(result) << result.error().message;
        ASSERT_TRUE(fs::is_symlink(link));
        // The link's text is unchanged, still relative.
        EXPECT_EQ(fs::read_symlink(link), "versions/Brivan-1.3.AppImage");
        EXPECT_EQ(read_file(versions / "Brivan-1.3.AppImage"), kElf);
        EXPECT_EQ(mode_of(versions / "Brivan-1.3.AppImage"), 0751u);
        // Nothing else is left in versions, so no temporary file stayed beside the target.
        EXPECT_EQ(entries(versions), std::vector<std::string>{"Brivan-1.3.AppImage"});
    }
}

TEST_F(AppImageReplacement, SetIdBitsAreNeverCarriedOver) {
    // The archive entry carries set-id bits too, so neither source of bits passes them on.
    const std::string archive = make_archive({{"Brivan.AppImage", kElf, 06755}});
    struct Case {
        unsigned old_mode;
        unsigned new_mode;
    } cases[] = {{04755, 0755}, {02751, 0751}, {06711, 0711}, {01755, 0755}};
    for (const std::string* package : {&kElf, &archive}) {
        for (const auto& c : cases) {
            write_file(m_installed, kOld, 0644);
            // chmod sets the exact bits, set-id ones included, after the file is written.
            ASSERT_EQ(::chmod(m_installed.c_str(), c.old_mode), 0);
            auto result =
                install_package(bytes_of(*package), m_installed.string(), PackageKind::appimage);
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(mode_of(m_installed), c.new_mode) << std::oct << c.old_mode;
        }
    }
}

TEST_F(AppImageReplacement, SparseMembersInstallByteIdentical) {
    // A program with a hole inside and one at its end, as a packer that finds holes keeps it.
    const fs::path src = m_root / "sparse-src";
    fs::create_directories(src);
    const fs::path program = src / "Brivan.AppImage";
    {
        const int fd = ::open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        ASSERT_GE(fd, 0);
        // The ELF start; everything from byte 204 up to the middle part stays a hole.
        ASSERT_EQ(::pwrite(fd, kElf.data(), kElf.size(), 0), static_cast<ssize_t>(kElf.size()));
        const std::string middle(10000, 'm');
        // 10000 bytes at 3 MiB (3145728); ftruncate then makes the file 6 MiB (6291456) long, with
        // a hole at its end.
        ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), 3 << 20),
                  static_cast<ssize_t>(middle.size()));
        ASSERT_EQ(::ftruncate(fd, 6 << 20), 0);
        ::close(fd);
    }
    // The holes read back as zero bytes, so `expected` is the full 6 MiB.
    const std::string expected = read_file(program);
    struct Case {
        const char* name;
        const char* format;
        std::string mark;  // what makes the member sparse in the archive
    } cases[] = {{"GNU sparse", "--format=gnu", std::string("S", 1)},
                 {"pax sparse", "--format=pax", "GNU.sparse"}};
    for (const auto& c : cases) {
        const fs::path tar = m_root / "sparse.tar";
        const fs::path packed = m_root / "sparse.tar.gz";
        // gzip does not replace an existing .gz file, so the previous round's archive goes first.
        fs::remove(packed);
        ASSERT_TRUE(run_program({"tar", c.format, "--sparse", "-cf", tar.string(), "-C",
                                 src.string(), "Brivan.AppImage"}));
        const std::string tar_bytes = read_file(tar);
        // The member really went in with its holes: far smaller than the file, and marked.
        ASSERT_LT(tar_bytes.size(), expected.size() / 10) << c.name;
        // A one-character mark is checked at the header's type flag; the pax form shows as a
        // GNU.sparse key somewhere in its extended header.
        if (c.mark.size() == 1)
            EXPECT_EQ(tar_bytes.substr(156, 1), c.mark) << c.name;  // the GNU type flag
        else
            EXPECT_NE(tar_bytes.find(c.mark), std::string::npos) << c.name;
        // gzip replaces sparse.tar with sparse.tar.gz, which is `packed`.
        ASSERT_TRUE(run_program({"gzip", "-n", tar.string()}));
        write_file(m_installed, kOld, 0755);
        auto result = install_package(bytes_of(read_file(packed)), m_installed.string(),
                                      PackageKind::appimage);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message;
        const std::string installed = read_file(m_installed);
        EXPECT_EQ(installed.size(), expected.size()) << c.name;
        // Compared with EXPECT_TRUE so a mismatch does not print 6 MiB.
        EXPECT_TRUE(installed == expected) << c.name;
    }
}

TEST_F(AppImageReplacement, LeftoversOfAKilledInstallAreRemovedAndNothingElse) {
    const fs::path apps = m_root / "apps";
    // A directory under apps, with a partial program in it unless `file` is empty.
    auto leave = [&](const std::string& dir, const std::string& file) {
        fs::create_directories(apps / dir);
        if (!file.empty())
            write_file(apps / dir / file, "part of a program", 0700);
    };
    leave("app-update-Ab12Cd", "new.AppImage");          // killed while writing
    leave("app-update-Zz99zz", "");                      // killed before writing
    leave("app-update-Kept01", "current_app.AppImage");  // an old program kept on purpose
    leave("app-update-Mixed1", "new.AppImage");
    write_file(apps / "app-update-Mixed1" / "notes", "mine", 0600);
    // Its suffix is seven characters, while the removed Ab12Cd and Zz99zz have six.
    leave("app-update-toolong1", "new.AppImage");  // not a name an install makes
    leave("notes-Ab12Cd", "new.AppImage");
    fs::create_directories(m_root / "elsewhere");
    write_file(m_root / "elsewhere" / "new.AppImage", "not to be removed", 0600);
    // A link named like a leftover, pointing outside apps; the file it leads to must survive.
    fs::create_directory_symlink(m_root / "elsewhere", apps / "app-update-Link01");
    // An install running in another process holds its directory.
    leave("app-update-Busy01", "new.AppImage");
    // The child inherits this descriptor and takes the lock; flock locks belong to the open file,
    // which the child's copy keeps after the parent closes its own.
    const int busy = ::open((apps / "app-update-Busy01").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(busy, 0);
    // The holder stands in for an install running in another process.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::flock(busy, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    ::close(busy);
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            // A probe lock that fails shows the holder has it; one that succeeds is released again
            // by the close.
            const int probe = ::open((apps / "app-update-Busy01").c_str(), O_RDONLY | O_DIRECTORY);
            const bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
            ::close(probe);
            return held;
        },
        10s));

    // The holder is killed only after this install, so its lock is held the whole time.
    auto result = install_package(bytes_of(kElf), m_installed.string(), PackageKind::appimage);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(result) << result.error().message;
    // Only Ab12Cd and Zz99zz are gone; they hold nothing or only new.AppImage and are not locked.
    EXPECT_EQ(entries(apps),
              (std::vector<std::string>{"app-update-Busy01", "app-update-Kept01",
                                        "app-update-Link01", "app-update-Mixed1",
                                        "app-update-toolong1", "app.AppImage", "notes-Ab12Cd"}));
    EXPECT_EQ(read_file(apps / "app-update-Kept01" / "current_app.AppImage"), "part of a program");
    EXPECT_EQ(read_file(m_root / "elsewhere" / "new.AppImage"), "not to be removed");
}

TEST_F(AppImageReplacement, TheSecondVerificationComesFirst) {
    const updater_test::TestSigner& signer = *s_signer;
    UpdateRelease release;
    release.version = "1.4.0";
    // The signature is over kElf; the second argument is passed as the test signer takes it.
    release.signature = signer.sign(kElf, "version:1.4.0");
    release.pubkey = signer.public_key();
    release.installed_path = m_installed.string();
    release.package_kind = PackageKind::appimage;

    // One byte added, so the bytes no longer match the signature and nothing is installed.
    auto tampered = install_update(release, bytes_of(kElf + "x"));
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().message, "The signature verification failed");
    expect_untouched();

    auto installed = install_update(release, bytes_of(kElf));
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(read_file(m_installed), kElf);
}

TEST_F(AppImageReplacement, AMissingInstalledFileIsTheSystemsError) {
    auto result =
        install_package(bytes_of(kElf), (m_root / "apps" / "gone").string(), PackageKind::appimage);
    ASSERT_FALSE(result);
    // The system's own text for the failing call, not a message of the installer.
    EXPECT_EQ(result.error().message, "No such file or directory");
}

TEST_F(AppImageReplacement, OtherFileSystemsPutThePrivateDirectoryBesideTheFile) {
    // TMPDIR and the cache on tmpfs mounts of their own, so neither shares a file system with
    // apps.
    TmpfsMount tmp(m_root / "tmpfs-tmp");
    TmpfsMount cache(m_root / "tmpfs-cache");
    if (!tmp.mounted() || !cache.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    m_env.set("TMPDIR", (m_root / "tmpfs-tmp").string());
    m_env.set("XDG_CACHE_HOME", (m_root / "tmpfs-cache").string());

    // Watch the installed file's folder: the private directory must appear (and go) there.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Only directory creations are kept, read back after the install.
    ASSERT_GE(inotify_add_watch(watch, (m_root / "apps").c_str(), IN_CREATE | IN_ISDIR), 0);

    auto result = install_package(bytes_of(kElf), m_installed.string(), PackageKind::appimage);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_file(m_installed), kElf);
    EXPECT_EQ(mode_of(m_installed), 0751u);

    std::vector<std::string> created_dirs;
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so the loop drains the queued events and stops when read
    // returns -1.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if ((event->mask & IN_ISDIR) && event->len > 0)
                created_dirs.emplace_back(event->name);
            // Each event is its fixed header followed by len bytes of name.
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // Exactly one directory was made beside the file, and the listing below shows it is gone
    // again.
    ASSERT_EQ(created_dirs.size(), 1u);
    EXPECT_TRUE(created_dirs[0].starts_with("app-update-")) << created_dirs[0];
    EXPECT_EQ(entries(m_root / "apps"), std::vector<std::string>{"app.AppImage"});
    EXPECT_TRUE(entries(m_root / "tmpfs-tmp").empty());
    EXPECT_TRUE(entries(m_root / "tmpfs-cache").empty());
}

TEST_F(AppImageReplacement, NoPlaceOnTheSameFileSystemIsRefused) {
    TmpfsMount tmp(m_root / "tmpfs-tmp");
    TmpfsMount apps(m_root / "tmpfs-apps");
    // XDG_CACHE_HOME still points at m_root's cache, another file system than tmpfs-apps, so no
    // place is left on the right one.
    if (!tmp.mounted() || !apps.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The installed file lies on a read-only file system of its own: no private directory
    // can be made beside it, and every other place is on another device.
    const fs::path installed = m_root / "tmpfs-apps" / "app.AppImage";
    write_file(installed, kOld, 0751);
    // Remounted after the old file was written, so it exists but nothing new can be made beside
    // it.
    ASSERT_TRUE(apps.remount_read_only());
    m_env.set("TMPDIR", (m_root / "tmpfs-tmp").string());

    auto result = install_package(bytes_of(kElf), installed.string(), PackageKind::appimage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "temp directory is not on the same mount point as the app");
    EXPECT_EQ(read_file(installed), kOld);
    // Nothing was left in the temporary folder after the refusal.
    EXPECT_TRUE(entries(m_root / "tmpfs-tmp").empty());
}

TEST_F(AppImageReplacement, AFailedWriteMovesTheOldProgramBack) {
    TmpfsMount apps(m_root / "tmpfs-apps");
    if (!apps.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // A package larger than the file system: the write fails after the old file was parked.
    const fs::path installed = m_root / "tmpfs-apps" / "app.AppImage";
    write_file(installed, kOld, 0751);
    // The magic and 6 MiB, above the 4 MiB mount.
    const std::string huge =
        "\x7f"
        "ELF" +
        std::string(6 << 20, 'h');

    auto result = install_package(bytes_of(huge), installed.string(), PackageKind::appimage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "No space left on device");
    EXPECT_EQ(read_file(installed), kOld);
    EXPECT_EQ(mode_of(installed), 0751u);
    // The failed new file and its directory are gone from the mount.
    EXPECT_EQ(entries(m_root / "tmpfs-apps"), std::vector<std::string>{"app.AppImage"});
}

TEST(InstallPlaces, RelativePlacesAreTakenFromTheCurrentFolder) {
    // An expected place for an unset cache is built from this HOME.
    unit_test::ScopedEnv home("HOME", "/home/someone");
    const fs::path here = fs::current_path();
    struct Case {
        std::optional<std::string> tmpdir;
        std::optional<std::string> cache;
        std::string installed;
        std::vector<fs::path> places;
    } cases[] = {
        {"rel-tmp", "rel-cache", "apps/app", {here / "rel-tmp", here / "rel-cache", here / "apps"}},
        {std::nullopt, std::nullopt, "/opt/app", {"/tmp", "/home/someone/.cache", "/opt"}},
        {"", "", "app", {"/tmp", "/home/someone/.cache", here / "."}},
        {"/t", "/c", "/opt/b/app", {"/t", "/c", "/opt/b"}},
    };
    for (const auto& c : cases) {
        unit_test::ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        unit_test::ScopedEnv cache("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ(install_candidate_places(c.installed), c.places) << c.installed;
    }
}

// --- deb and rpm ---------------------------------------------------------------------------

const std::string kDeb = "!<arch>\ndebian-binary   " + std::string(100, 'd');
// Accepted as an rpm; the tests below show it refused as a deb, as kDeb is refused as an rpm.
const std::string kRpm = "\xed\xab\xee\xdb" + std::string(200, 'r');

class SystemPackageInstall : public ::testing::Test {
protected:
    // The doubles go first on PATH; the cache folder is named but not made, so only tmp exists as
    // a place.
    void SetUp() override {
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "tmp");
        m_env.set("TMPDIR", (m_root / "tmp").string());
        m_env.set("XDG_CACHE_HOME", (m_root / "cache").string());
        m_env.set("PATH", (m_root / "bin").string() + ":" + std::getenv("PATH"));
        for (const char* name : {"pkexec", "zenity", "kdialog", "sudo"})
            write_double(name);
    }

    // A double records its name, its arguments (one a line) and, for "sudo -A", what the
    // password helper gives; it checks the package file is there, prints the configured output and
    // exits with the configured status.
    void write_double(const std::string& name) {
        const std::string log = (m_root / "calls.log").string();
        const std::string dir = m_root.path().string();
        write_file(m_root / "bin" / name,
                   "#!/bin/sh\n"
                   "{ echo '" +
                       name +
                       "'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                       "echo '--'; } >> '" +
                       log +
                       "'\n"
                       "for a in \"$@\"; do case \"$a\" in */package.*) test -f \"$a\" && "
                       "echo present >> '" +
                       dir +
                       "/package-seen';; esac; done\n"
                       "if [ '" +
                       name +
                       "' = sudo ] && [ \"$1\" = -A ]; then \"$SUDO_ASKPASS\" 'Password:' > '" +
                       dir +
                       "/sudo-askpass'; fi\n"
                       "test -f '" +
                       dir + "/" + name + ".out' && cat '" + dir + "/" + name +
                       ".out'\n"
                       "exit $(cat '" +
                       dir + "/" + name + ".status' 2>/dev/null || echo 0)\n",
                   0755);
    }
    void set_status(const std::string& name, int status) {
        write_file(m_root / (name + ".status"), std::to_string(status) + "\n");
    }
    void set_output(const std::string& name, const std::string& text) {
        write_file(m_root / (name + ".out"), text);
    }
    // Each record ends with "--", so lines after the last one are dropped.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> current;
        std::istringstream in(read_file(m_root / "calls.log"));
        for (std::string line; std::getline(in, line);) {
            if (line == "--") {
                out.push_back(std::move(current));
                current.clear();
            } else {
                current.push_back(line);
            }
        }
        return out;
    }
    // The package path is the last argument of every installer call.
    std::string package_path(const std::vector<std::string>& call) { return call.back(); }

    platform::Result<void> install(const std::string& bytes, PackageKind kind) {
        // The installed path m_root/apps/app need not exist for a system package; its folder is
        // only the last of the places.
        return install_package(bytes_of(bytes), (m_root / "apps" / "app").string(), kind);
    }

    testsupport::TempDir m_root{"updater-system-install"};
    ScopedEnvironment m_env;
};

TEST_F(SystemPackageInstall, PkexecInstallsTheDebAndTheRpm) {
    struct Case {
        PackageKind kind;
        const std::string& bytes;
        const char* tool;
        const char* flag;
        const char* file;
    } cases[] = {
        {PackageKind::deb, kDeb, "dpkg", "-i", "package.deb"},
        {PackageKind::rpm, kRpm, "rpm", "-U", "package.rpm"},
    };
    for (const auto& c : cases) {
        // Each case reads a fresh log, so it sees only its own call.
        fs::remove(m_root / "calls.log");
        auto result = install(c.bytes, c.kind);
        ASSERT_TRUE(result) << result.error().message;
        const auto made = calls();
        ASSERT_EQ(made.size(), 1u);
        // pkexec, the tool, its flag and the package path.
        ASSERT_EQ(made[0].size(), 4u);
        EXPECT_EQ(made[0][0], "pkexec");
        EXPECT_EQ(made[0][1], c.tool);
        EXPECT_EQ(made[0][2], c.flag);
        const fs::path package = package_path(made[0]);
        EXPECT_EQ(package.filename(), c.file);
        // The package lies in a directory made inside TMPDIR.
        EXPECT_EQ(package.parent_path().parent_path(), m_root / "tmp");
        // The package was there for the installer and is gone with its directory.
        EXPECT_TRUE(fs::exists(m_root / "package-seen"));
        EXPECT_FALSE(fs::exists(package.parent_path()));
    }
}

TEST_F(SystemPackageInstall, TheInstallerInheritsOnlyTheStandardStreams) {
    fs::remove(m_root / "bin" / "pkexec");
    // The recorder stands in for pkexec and writes what it was given to the file named by its
    // variable.
    fs::create_symlink(testsupport::launch_recorder_program(), m_root / "bin" / "pkexec");
    m_env.set(testsupport::kLaunchRecordVariable, (m_root / "record").string());
    // An inheritable descriptor, as a library might leave one open.
    const int plain = ::open("/dev/null", O_RDONLY);
    // At 3 or above, so it is not a standard stream, and the recorder must not see it.
    ASSERT_GE(plain, 3);
    auto result = install(kDeb, PackageKind::deb);
    ::close(plain);
    ASSERT_TRUE(result) << result.error().message;
    auto record = testsupport::read_launch_record(m_root / "record");
    ASSERT_TRUE(record);
    // What pkexec was given: dpkg, -i and the package path.
    ASSERT_EQ(record->args.size(), 3u);
    EXPECT_EQ(record->args[0], "dpkg");
    EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));
}

TEST_F(SystemPackageInstall, ARefusedPkexecAsksForThePasswordForSudo) {
    // Status 126 counts as pkexec refused, so the install goes on to a password dialog.
    set_status("pkexec", 126);
    // Spaces around the password are trimmed before sudo's password helper prints it.
    set_output("zenity", "  correct horse battery  \n");
    auto result = install(kDeb, PackageKind::deb);
    ASSERT_TRUE(result) << result.error().message;

    const auto made = calls();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0][0], "pkexec");
    EXPECT_EQ(made[1],
              (std::vector<std::string>{"zenity", "--password", "--title=Authentication Required",
                                        "--text=Enter your password to install the update:"}));
    const std::string package = package_path(made[0]);
    EXPECT_EQ(made[2], (std::vector<std::string>{"sudo", "-A", "dpkg", "-i", package}));
    // The password reached sudo through its password helper, trimmed, and appeared in no
    // argument.
    EXPECT_EQ(read_file(m_root / "sudo-askpass"), "correct horse battery\n");
    // The password shows up in no logged argument of any call.
    EXPECT_EQ(read_file(m_root / "calls.log").find("horse"), std::string::npos);
}

TEST_F(SystemPackageInstall, TheInstallerNeverReceivesThePassword) {
    set_status("pkexec", 126);
    set_output("zenity", "hunter2\n");
    // A sudo that needs no password (cached credentials, or a rule without one): it reads
    // nothing and runs the installer at once, which records what it finds on its input.
    const std::string dir = m_root.path().string();
    write_file(m_root / "bin" / "sudo",
               "#!/bin/sh\n"
               "while [ $# -gt 0 ]; do case \"$1\" in -*) shift;; *) break;; esac; done\n"
               "exec \"$@\"\n",
               0755);
    // Records whatever arrives on its standard input.
    write_file(m_root / "bin" / "dpkg", "#!/bin/sh\ncat > '" + dir + "/installer-stdin'\n", 0755);
    auto result = install(kDeb, PackageKind::deb);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(fs::exists(m_root / "installer-stdin"));
    // Empty: the password was not sent on the installer's input.
    EXPECT_EQ(read_file(m_root / "installer-stdin"), "");
    // Nothing of the install is left on disk.
    EXPECT_TRUE(entries(m_root / "tmp").empty());
}

TEST_F(SystemPackageInstall, ATemporaryDirectoryThatRunsNoProgramsStillPassesThePassword) {
    // With MS_NOEXEC nothing in TMPDIR can run, so the password helper must be placed elsewhere.
    TmpfsMount tmp(m_root / "noexec-tmp", MS_NOEXEC);
    if (!tmp.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    m_env.set("TMPDIR", (m_root / "noexec-tmp").string());
    // The cache folder is made here so there is another place for the password helper; it must be
    // empty again afterwards.
    fs::create_directories(m_root / "cache");
    set_status("pkexec", 126);
    set_output("zenity", "hunter2\n");
    auto result = install(kDeb, PackageKind::deb);
    ASSERT_TRUE(result) << result.error().message;
    const auto made = calls();
    ASSERT_EQ(made.size(), 3u);
    // The package stays in the temporary directory; the password helper runs from elsewhere.
    EXPECT_EQ(fs::path(package_path(made[0])).parent_path().parent_path(), m_root / "noexec-tmp");
    EXPECT_EQ(made[2][1], "-A");
    EXPECT_EQ(read_file(m_root / "sudo-askpass"), "hunter2\n");
    EXPECT_TRUE(entries(m_root / "noexec-tmp").empty());
    EXPECT_TRUE(entries(m_root / "cache").empty());
}

TEST_F(SystemPackageInstall, CancelledDialogsLeadToPlainSudo) {
    set_status("pkexec", 126);
    // Status 1 means the dialog was cancelled; kdialog is tried after zenity.
    set_status("zenity", 1);
    set_status("kdialog", 1);
    auto result = install(kRpm, PackageKind::rpm);
    ASSERT_TRUE(result) << result.error().message;
    const auto made = calls();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0][0], "pkexec");
    EXPECT_EQ(made[1][0], "zenity");
    EXPECT_EQ(made[2], (std::vector<std::string>{"kdialog", "--password",
                                                 "Enter your password to install the update:"}));
    EXPECT_EQ(made[3], (std::vector<std::string>{"sudo", "rpm", "-U", package_path(made[0])}));
    // Plain sudo runs without -A, so no password helper was started.
    EXPECT_FALSE(fs::exists(m_root / "sudo-askpass"));
}

TEST_F(SystemPackageInstall, AWrongPasswordFallsBackToPlainSudoAndItsFailure) {
    // 127 leads to the dialogs just as 126 does.
    set_status("pkexec", 127);
    fs::remove(m_root / "bin" / "zenity");  // no zenity on this desktop
    set_output("kdialog", "wrong\n");
    // Both sudo calls fail, so the install reports its failure after trying the plain one too.
    set_status("sudo", 1);
    auto result = install(kDeb, PackageKind::deb);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Failed to install package");
    const auto made = calls();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0][0], "pkexec");
    EXPECT_EQ(made[1][0], "kdialog");
    EXPECT_EQ(made[2],
              (std::vector<std::string>{"sudo", "-A", "dpkg", "-i", package_path(made[0])}));
    EXPECT_EQ(made[3], (std::vector<std::string>{"sudo", "dpkg", "-i", package_path(made[0])}));
    EXPECT_EQ(read_file(m_root / "sudo-askpass"), "wrong\n");
    // Nothing of the install is left on disk.
    EXPECT_TRUE(entries(m_root / "tmp").empty());
}

TEST_F(SystemPackageInstall, RefusedBytesAndNoPlaceRunNothing) {
    // Bytes of the other kind are refused before any program runs.
    EXPECT_EQ(install(kRpm, PackageKind::deb).error().message, "invalid updater binary format");
    EXPECT_EQ(install(kDeb, PackageKind::rpm).error().message, "invalid updater binary format");
    // The deb magic cut short is refused as well.
    EXPECT_EQ(install("!<arch>\ndebian", PackageKind::deb).error().message,
              "invalid updater binary format");

    // TMPDIR, the cache and the installed file's folder all lie under a missing folder, so no
    // private directory can be made.
    m_env.set("TMPDIR", (m_root / "missing" / "tmp").string());
    m_env.set("XDG_CACHE_HOME", (m_root / "missing" / "cache").string());
    auto result = install_package(bytes_of(kDeb), (m_root / "missing" / "bin" / "app").string(),
                                  PackageKind::deb);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to create temporary directory");
    // No double ran: the log was never written.
    EXPECT_FALSE(fs::exists(m_root / "calls.log"));
}

}  // namespace
