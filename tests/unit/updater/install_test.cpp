// Installing updates into temporary folders: the AppImage replacement on real file systems
// (tmpfs mounts when run as root) and deb/rpm installs through recording test doubles of
// pkexec, zenity, kdialog and sudo placed first on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/scoped_env.hpp"
#include "signing.hpp"
#include "support/launch_record.hpp"
#include "support/temp_dir.hpp"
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

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kElf =
    "\x7f"
    "ELF" +
    std::string(200, 'n');
const std::string kOld =
    "\x7f"
    "ELF" +
    std::string(100, 'o');

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    ~ScopedEnvironment() {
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
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A tmpfs mounted for one test; only root may mount, so tests skip without it.
class TmpfsMount {
public:
    explicit TmpfsMount(fs::path at) : m_path(std::move(at)) {
        fs::create_directories(m_path);
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0;
    }
    ~TmpfsMount() {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool remount_read_only() {
        return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
    }

private:
    fs::path m_path;
    bool m_mounted = false;
};

class AppImageReplacement : public ::testing::Test {
protected:
    // Made before any test changes TMPDIR, so its files stay out of the watched folders.
    static void SetUpTestSuite() { s_signer = std::make_unique<updater_test::TestSigner>(); }
    static void TearDownTestSuite() { s_signer.reset(); }

    void SetUp() override {
        fs::create_directories(m_root / "tmp");
        fs::create_directories(m_root / "cache");
        fs::create_directories(m_root / "apps");
        m_env.set("TMPDIR", (m_root / "tmp").string());
        m_env.set("XDG_CACHE_HOME", (m_root / "cache").string());
        write_file(m_installed, kOld, 0751);
    }

    // Makes a gzip-compressed tar archive of the given files (path in the archive, content,
    // mode) with the tar tool. Mode 0 makes a symbolic link to the content instead.
    std::string make_archive(
        const std::vector<std::tuple<std::string, std::string, unsigned>>& files) {
        const fs::path src = m_root / "archive-src";
        fs::remove_all(src);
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
    testsupport::TempDir m_root{"updater-install"};
    fs::path m_installed = m_root / "apps" / "app.AppImage";
    ScopedEnvironment m_env;
};

TEST_F(AppImageReplacement, AnElfPackageReplacesTheFileWithItsPermissionBits) {
    auto result = install_package(bytes_of(kElf), m_installed.string(), PackageKind::AppImage);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_file(m_installed), kElf);
    EXPECT_EQ(mode_of(m_installed), 0751u);
    // The private directory with the parked old program is gone.
    EXPECT_TRUE(entries(m_root / "tmp").empty());
    EXPECT_EQ(entries(m_root / "apps"), std::vector<std::string>{"app.AppImage"});
}

TEST_F(AppImageReplacement, AGzipPackageUnpacksItsFirstAppImageEntry) {
    const std::string package = make_archive({
        {"README", "read me", 0644},
        {"lower.appimage", "wrong case", 0755},
        {"link.AppImage", "/etc/passwd", 0},
        {"dir/Brand-New.AppImage", kElf, 0755},
        {"second.AppImage", "not the first", 0755},
    });
    for (PackageKind kind : {PackageKind::AppImage, PackageKind::Unknown}) {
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
            install_package(bytes_of(package), m_installed.string(), PackageKind::AppImage);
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
    };
    for (const auto& c : cases) {
        auto result =
            install_package(bytes_of(c.package), m_installed.string(), PackageKind::AppImage);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.error) << c.name;
        expect_untouched();
    }
}

TEST_F(AppImageReplacement, TheSecondVerificationComesFirst) {
    const updater_test::TestSigner& signer = *s_signer;
    UpdateRelease release;
    release.version = "1.4.0";
    release.signature = signer.sign(kElf, "version:1.4.0");
    release.pubkey = signer.public_key();
    release.installed_path = m_installed.string();
    release.package_kind = PackageKind::AppImage;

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
        install_package(bytes_of(kElf), (m_root / "apps" / "gone").string(), PackageKind::AppImage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "No such file or directory");
}

TEST_F(AppImageReplacement, OtherFileSystemsPutThePrivateDirectoryBesideTheFile) {
    TmpfsMount tmp(m_root / "tmpfs-tmp");
    TmpfsMount cache(m_root / "tmpfs-cache");
    if (!tmp.mounted() || !cache.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    m_env.set("TMPDIR", (m_root / "tmpfs-tmp").string());
    m_env.set("XDG_CACHE_HOME", (m_root / "tmpfs-cache").string());

    // Watch the installed file's folder: the private directory must appear (and go) there.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (m_root / "apps").c_str(), IN_CREATE | IN_ISDIR), 0);

    auto result = install_package(bytes_of(kElf), m_installed.string(), PackageKind::AppImage);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_file(m_installed), kElf);
    EXPECT_EQ(mode_of(m_installed), 0751u);

    std::vector<std::string> created_dirs;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if ((event->mask & IN_ISDIR) && event->len > 0)
                created_dirs.emplace_back(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    ASSERT_EQ(created_dirs.size(), 1u);
    EXPECT_TRUE(created_dirs[0].starts_with("app-update-")) << created_dirs[0];
    EXPECT_EQ(entries(m_root / "apps"), std::vector<std::string>{"app.AppImage"});
    EXPECT_TRUE(entries(m_root / "tmpfs-tmp").empty());
    EXPECT_TRUE(entries(m_root / "tmpfs-cache").empty());
}

TEST_F(AppImageReplacement, NoPlaceOnTheSameFileSystemIsRefused) {
    TmpfsMount tmp(m_root / "tmpfs-tmp");
    TmpfsMount apps(m_root / "tmpfs-apps");
    if (!tmp.mounted() || !apps.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The installed file lies on a read-only file system of its own: no private directory
    // can be made beside it, and every other place is on another device.
    const fs::path installed = m_root / "tmpfs-apps" / "app.AppImage";
    write_file(installed, kOld, 0751);
    ASSERT_TRUE(apps.remount_read_only());
    m_env.set("TMPDIR", (m_root / "tmpfs-tmp").string());

    auto result = install_package(bytes_of(kElf), installed.string(), PackageKind::AppImage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "temp directory is not on the same mount point as the app");
    EXPECT_EQ(read_file(installed), kOld);
    EXPECT_TRUE(entries(m_root / "tmpfs-tmp").empty());
}

TEST_F(AppImageReplacement, AFailedWriteMovesTheOldProgramBack) {
    TmpfsMount apps(m_root / "tmpfs-apps");
    if (!apps.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // A package larger than the file system: the write fails after the old file was parked.
    const fs::path installed = m_root / "tmpfs-apps" / "app.AppImage";
    write_file(installed, kOld, 0751);
    const std::string huge =
        "\x7f"
        "ELF" +
        std::string(6 << 20, 'h');

    auto result = install_package(bytes_of(huge), installed.string(), PackageKind::AppImage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "No space left on device");
    EXPECT_EQ(read_file(installed), kOld);
    EXPECT_EQ(mode_of(installed), 0751u);
    EXPECT_EQ(entries(m_root / "tmpfs-apps"), std::vector<std::string>{"app.AppImage"});
}

TEST(AppImageRestore, AParkedProgramThatCannotGoBackIsKeptAndNamed) {
    testsupport::TempDir root("updater-restore");
    auto dir = PrivateDirectory::create(root.path(), "app-update-");
    ASSERT_TRUE(dir);
    const fs::path parked = dir->path() / parked_file_name;
    write_file(parked, kOld, 0751);
    // The installed file's folder has gone, so the move back fails.
    const fs::path installed = root / "removed-folder" / "app.AppImage";

    platform::Error error = restore_parked_program(parked.string(), installed.string(), *dir,
                                                   platform::Error("write failed"));
    EXPECT_EQ(error.message,
              "failed to install the update and to restore the previous app, which was left at " +
                  parked.string());
    dir->remove();  // a kept directory is no longer the owner's to remove
    EXPECT_EQ(read_file(parked), kOld);

    // When the move back works the original error is reported and the directory goes.
    fs::create_directories(installed.parent_path());
    auto second = PrivateDirectory::create(root.path(), "app-update-");
    ASSERT_TRUE(second);
    const fs::path parked2 = second->path() / parked_file_name;
    fs::rename(parked, parked2);
    error = restore_parked_program(parked2.string(), installed.string(), *second,
                                   platform::Error("write failed"));
    EXPECT_EQ(error.message, "write failed");
    EXPECT_EQ(read_file(installed), kOld);
    const fs::path second_path = second->path();
    second->remove();
    EXPECT_FALSE(fs::exists(second_path));
}

TEST(InstallPlaces, RelativePlacesAreTakenFromTheCurrentFolder) {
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
const std::string kRpm = "\xed\xab\xee\xdb" + std::string(200, 'r');

class SystemPackageInstall : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "tmp");
        m_env.set("TMPDIR", (m_root / "tmp").string());
        m_env.set("XDG_CACHE_HOME", (m_root / "cache").string());
        m_env.set("PATH", (m_root / "bin").string() + ":" + std::getenv("PATH"));
        for (const char* name : {"pkexec", "zenity", "kdialog", "sudo"})
            write_double(name);
    }

    // A double records its name, its arguments (one a line) and, for "sudo -S", its
    // standard input; it checks the package file is there, prints the configured output and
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
                       name + "' = sudo ] && [ \"$1\" = -S ]; then cat > '" + dir +
                       "/sudo-stdin'; fi\n"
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
    std::string package_path(const std::vector<std::string>& call) { return call.back(); }

    platform::Result<void> install(const std::string& bytes, PackageKind kind) {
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
        {PackageKind::Deb, kDeb, "dpkg", "-i", "package.deb"},
        {PackageKind::Rpm, kRpm, "rpm", "-U", "package.rpm"},
    };
    for (const auto& c : cases) {
        fs::remove(m_root / "calls.log");
        auto result = install(c.bytes, c.kind);
        ASSERT_TRUE(result) << result.error().message;
        const auto made = calls();
        ASSERT_EQ(made.size(), 1u);
        ASSERT_EQ(made[0].size(), 4u);
        EXPECT_EQ(made[0][0], "pkexec");
        EXPECT_EQ(made[0][1], c.tool);
        EXPECT_EQ(made[0][2], c.flag);
        const fs::path package = package_path(made[0]);
        EXPECT_EQ(package.filename(), c.file);
        EXPECT_EQ(package.parent_path().parent_path(), m_root / "tmp");
        // The package was there for the installer and is gone with its directory.
        EXPECT_TRUE(fs::exists(m_root / "package-seen"));
        EXPECT_FALSE(fs::exists(package.parent_path()));
    }
}

TEST_F(SystemPackageInstall, TheInstallerInheritsOnlyTheStandardStreams) {
    fs::remove(m_root / "bin" / "pkexec");
    fs::create_symlink(testsupport::launch_recorder_program(), m_root / "bin" / "pkexec");
    m_env.set(testsupport::kLaunchRecordVariable, (m_root / "record").string());
    // An inheritable descriptor, as a library might leave one open.
    const int plain = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(plain, 3);
    auto result = install(kDeb, PackageKind::Deb);
    ::close(plain);
    ASSERT_TRUE(result) << result.error().message;
    auto record = testsupport::read_launch_record(m_root / "record");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->args.size(), 3u);
    EXPECT_EQ(record->args[0], "dpkg");
    EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));
}

TEST_F(SystemPackageInstall, ARefusedPkexecAsksForThePasswordForSudo) {
    set_status("pkexec", 126);
    set_output("zenity", "  correct horse battery  \n");
    auto result = install(kDeb, PackageKind::Deb);
    ASSERT_TRUE(result) << result.error().message;

    const auto made = calls();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0][0], "pkexec");
    EXPECT_EQ(made[1],
              (std::vector<std::string>{"zenity", "--password", "--title=Authentication Required",
                                        "--text=Enter your password to install the update:"}));
    const std::string package = package_path(made[0]);
    EXPECT_EQ(made[2], (std::vector<std::string>{"sudo", "-S", "dpkg", "-i", package}));
    // The password reached sudo on its standard input, trimmed, and appeared in no argument.
    EXPECT_EQ(read_file(m_root / "sudo-stdin"), "correct horse battery\n");
    EXPECT_EQ(read_file(m_root / "calls.log").find("horse"), std::string::npos);
}

TEST_F(SystemPackageInstall, CancelledDialogsLeadToPlainSudo) {
    set_status("pkexec", 126);
    set_status("zenity", 1);
    set_status("kdialog", 1);
    auto result = install(kRpm, PackageKind::Rpm);
    ASSERT_TRUE(result) << result.error().message;
    const auto made = calls();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0][0], "pkexec");
    EXPECT_EQ(made[1][0], "zenity");
    EXPECT_EQ(made[2], (std::vector<std::string>{"kdialog", "--password",
                                                 "Enter your password to install the update:"}));
    EXPECT_EQ(made[3], (std::vector<std::string>{"sudo", "rpm", "-U", package_path(made[0])}));
    EXPECT_FALSE(fs::exists(m_root / "sudo-stdin"));
}

TEST_F(SystemPackageInstall, AWrongPasswordFallsBackToPlainSudoAndItsFailure) {
    set_status("pkexec", 127);
    fs::remove(m_root / "bin" / "zenity");  // no zenity on this desktop
    set_output("kdialog", "wrong\n");
    set_status("sudo", 1);
    auto result = install(kDeb, PackageKind::Deb);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Failed to install package");
    const auto made = calls();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0][0], "pkexec");
    EXPECT_EQ(made[1][0], "kdialog");
    EXPECT_EQ(made[2],
              (std::vector<std::string>{"sudo", "-S", "dpkg", "-i", package_path(made[0])}));
    EXPECT_EQ(made[3], (std::vector<std::string>{"sudo", "dpkg", "-i", package_path(made[0])}));
    EXPECT_EQ(read_file(m_root / "sudo-stdin"), "wrong\n");
    // Nothing of the install is left on disk.
    EXPECT_TRUE(entries(m_root / "tmp").empty());
}

TEST_F(SystemPackageInstall, RefusedBytesAndNoPlaceRunNothing) {
    EXPECT_EQ(install(kRpm, PackageKind::Deb).error().message, "invalid updater binary format");
    EXPECT_EQ(install(kDeb, PackageKind::Rpm).error().message, "invalid updater binary format");
    EXPECT_EQ(install("!<arch>\ndebian", PackageKind::Deb).error().message,
              "invalid updater binary format");

    m_env.set("TMPDIR", (m_root / "missing" / "tmp").string());
    m_env.set("XDG_CACHE_HOME", (m_root / "missing" / "cache").string());
    auto result = install_package(bytes_of(kDeb), (m_root / "missing" / "bin" / "app").string(),
                                  PackageKind::Deb);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to create temporary directory");
    EXPECT_FALSE(fs::exists(m_root / "calls.log"));
}

}  // namespace
