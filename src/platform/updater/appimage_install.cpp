#include "updater/appimage_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>

#include "updater/install_places.hpp"

namespace platform::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoPlace = "temp directory is not on the same mount point as the app";
constexpr const char* kBadFormat = "invalid updater binary format";

enum class PackageFormat { gzip, elf };

bool is_elf(std::span<const std::uint8_t> p) {
    return p.size() > 52 && p[0] == 0x7f && p[1] == 'E' && p[2] == 'L' && p[3] == 'F';
}

Result<PackageFormat> detect_format(std::span<const std::uint8_t> p) {
    if (p.size() > 2 && p[0] == 0x1f && p[1] == 0x8b && p[2] == 0x08)
        return PackageFormat::gzip;
    if (is_elf(p))
        return PackageFormat::elf;
    return fail(kBadFormat);
}

Error last_error() {
    return system_error_text(errno);
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now, so that a failing close (a delayed write error) is seen.
    Result<void> close() {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return std::unexpected(last_error());
        return {};
    }

private:
    int m_fd;
};

Result<void> write_all_at(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Only a file that can start as a program may replace one: an empty entry or a script would
// install "successfully" and the restart would then fail to bring anything back.
Result<void> check_is_program(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::unexpected(last_error());
    std::uint8_t head[53] = {};
    if (st.st_size < static_cast<off_t>(sizeof head) ||
        ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return fail(kBadFormat);
    if (!is_elf(head))
        return fail(kBadFormat);
    return {};
}

// Writes the entry's data blocks at their offsets, so that a member packed with holes comes
// out byte for byte as it went in; the file then gets the entry's full size, a trailing hole
// included. Data beyond the declared size is refused rather than cut off.
Result<void> write_entry(archive* a, archive_entry* entry, int fd) {
    la_int64_t end = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            const char* text = archive_error_string(a);
            return fail(text ? text : "could not unpack the archive entry");
        }
        if (offset < 0 ||
            size > static_cast<std::uint64_t>(std::numeric_limits<la_int64_t>::max() - offset))
            return fail("could not unpack the archive entry");
        TRY_VOID(write_all_at(fd, block, size, static_cast<off_t>(offset)));
        end = std::max(end, offset + static_cast<la_int64_t>(size));
    }
    const la_int64_t length = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : end;
    if (end > length || length < 0)
        return fail("could not unpack the archive entry");
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0)
        return std::unexpected(last_error());
    return {};
}

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Ok(true): an entry was unpacked into `fd`; Ok(false): no entry qualified.
Result<bool> unpack_first_appimage(std::span<const std::uint8_t> package, int fd) {
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader)
        return fail("could not read the archive");
    archive* a = reader.get();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK)
        return fail(archive_error_string(a) ? archive_error_string(a)
                                            : "could not read the archive");

    for (;;) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF)
            return false;
        // An entry whose header cannot be read is passed over; a broken stream ends the walk.
        if (rc == ARCHIVE_RETRY)
            continue;
        if (rc == ARCHIVE_FATAL)
            return false;
        const char* name = archive_entry_pathname(entry);
        // Only a regular file can become the program: a link entry would make the installed
        // path point wherever the archive says.
        if (!name || archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry))
            continue;
        if (fs::path(name).extension() != ".AppImage")
            continue;
        TRY_VOID(write_entry(a, entry, fd));
        return true;
    }
}

// Fills the staged file from the package; the texts are those of a failed unpack.
Result<void> fill(int fd, std::span<const std::uint8_t> package, PackageFormat format) {
    if (format == PackageFormat::elf)
        return write_all_at(fd, package.data(), package.size(), 0);
    if (!TRY(unpack_first_appimage(package, fd)))
        return fail("binary for the current target not found in the archive");
    return check_is_program(fd);
}

// Makes the rename that installed the new program last across a power loss; the install has
// happened either way, so a failure here is not reported.
void sync_folder(const fs::path& folder) {
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

bool is_private_directory_name(std::string_view name) {
    const std::string_view prefix = kAppImageDirectoryPrefix;
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// True when the directory open at `dir` holds nothing but the staged file.
bool holds_only_staged_file(int dir) {
    const int copy = ::dup(dir);
    if (copy < 0)
        return false;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return false;
    }
    bool only = true;
    while (const dirent* e = ::readdir(listing)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != ".." && name != kStagedFileName)
            only = false;
    }
    ::closedir(listing);
    return only;
}

}  // namespace

void remove_install_leftovers(const std::string& installed_path) {
    std::error_code error;
    const fs::path folder = fs::canonical(installed_path, error).parent_path();
    if (error)
        return;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    const int parent = ::dirfd(listing);
    while (const dirent* e = ::readdir(listing)) {
        if (!is_private_directory_name(e->d_name))
            continue;
        const Fd dir(::openat(parent, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        // A running install holds its directory locked for as long as it works in it.
        if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0 || !holds_only_staged_file(dir.get()))
            continue;
        ::unlinkat(dir.get(), kStagedFileName, 0);
        ::unlinkat(parent, e->d_name, AT_REMOVEDIR);
    }
    ::closedir(listing);
}

Result<void> replace_appimage(std::span<const std::uint8_t> package,
                              const std::string& installed_path) {
    struct stat installed {};
    if (::stat(installed_path.c_str(), &installed) != 0)
        return std::unexpected(last_error());
    const PackageFormat format = TRY(detect_format(package));
    // A link keeps pointing where it did: the file it leads to is the one replaced.
    std::error_code error;
    const fs::path target = fs::canonical(installed_path, error);
    if (error)
        return std::unexpected(system_error_text(error.value()));
    const fs::path folder = target.parent_path();
    remove_install_leftovers(target.string());

    // Beside the installed file, so that the finished program can be renamed over it, and
    // that what a killed install leaves behind is found again by the next one.
    auto created = PrivateDirectory::create(folder, kAppImageDirectoryPrefix);
    if (!created)
        return fail(kNoPlace);
    PrivateDirectory dir = std::move(*created);
    const Fd dir_fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat dir_stat {};
    if (!dir_fd || ::fstat(dir_fd.get(), &dir_stat) != 0)
        return fail(kNoPlace);
    // Only a rename replaces the file in one step, and it works within one file system.
    if (dir_stat.st_dev != installed.st_dev)
        return fail(kNoPlace);
    if (::fchmod(dir_fd.get(), 0700) != 0 || ::flock(dir_fd.get(), LOCK_EX) != 0)
        return std::unexpected(last_error());

    // A fresh name that nothing else can have made or linked: created here, never followed.
    Fd staged(::openat(dir_fd.get(), kStagedFileName,
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!staged)
        return std::unexpected(last_error());
    TRY_VOID(fill(staged.get(), package, format));
    // The old file's permission bits, whatever the package said, but never set-id bits.
    if (::fchmod(staged.get(), installed.st_mode & 0777) != 0 || ::fsync(staged.get()) != 0)
        return std::unexpected(last_error());
    TRY_VOID(staged.close());

    if (::renameat(dir_fd.get(), kStagedFileName, AT_FDCWD, target.c_str()) != 0)
        return errno == EXDEV ? fail(kNoPlace) : std::unexpected(last_error());
    g_debug("the new program replaced %s", target.c_str());
    sync_folder(folder);
    return {};
}

}  // namespace platform::updater
