#include "updater/appimage_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "updater/install_places.hpp"

namespace platform::updater {
namespace {

namespace fs = std::filesystem;

enum class PackageFormat { Gzip, Elf };

Result<PackageFormat> detect_format(std::span<const std::uint8_t> p) {
    if (p.size() > 2 && p[0] == 0x1f && p[1] == 0x8b && p[2] == 0x08)
        return PackageFormat::Gzip;
    if (p.size() > 52 && p[0] == 0x7f && p[1] == 'E' && p[2] == 'L' && p[3] == 'F')
        return PackageFormat::Elf;
    return fail("invalid updater binary format");
}

Error last_error() {
    return system_error_text(errno);
}

// Creates `path` with `mode` and fills it by `write_chunks`, which gets the descriptor.
template <typename Writer>
Result<void> write_new_file(const fs::path& path, mode_t mode, Writer&& write_chunks) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return std::unexpected(last_error());
    Result<void> written = write_chunks(fd);
    if (written && ::fsync(fd) != 0)
        written = std::unexpected(last_error());
    if (::close(fd) != 0 && written)
        written = std::unexpected(last_error());
    return written;
}

Result<void> write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> write_elf(std::span<const std::uint8_t> package, const fs::path& target,
                       mode_t old_mode) {
    TRY_VOID(write_new_file(target, 0700,
                            [&](int fd) { return write_all(fd, package.data(), package.size()); }));
    if (::chmod(target.c_str(), old_mode & 07777) != 0)
        return std::unexpected(last_error());
    return {};
}

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Ok(true): an entry was unpacked; Ok(false): no entry qualified. The unpacked file gets the
// old file's permission bits, not the entry's: an archive made with a 0644 entry must still
// install a program that starts.
Result<bool> unpack_first_appimage(std::span<const std::uint8_t> package, const fs::path& target,
                                   mode_t old_mode) {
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

        TRY_VOID(write_new_file(target, 0700, [&](int fd) -> Result<void> {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(a, &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    return {};
                if (r < ARCHIVE_WARN) {
                    const char* text = archive_error_string(a);
                    return fail(text ? text : "could not unpack the archive entry");
                }
                TRY_VOID(write_all(fd, block, size));
            }
        }));
        if (::chmod(target.c_str(), old_mode & 07777) != 0)
            return std::unexpected(last_error());
        return true;
    }
}

}  // namespace

Error restore_parked_program(const std::string& parked, const std::string& installed,
                             PrivateDirectory& dir, Error cause) {
    if (::rename(parked.c_str(), installed.c_str()) == 0)
        return cause;
    dir.keep();
    return Error(
        "failed to install the update and to restore the previous app, which was left at " +
        parked);
}

Result<void> replace_appimage(std::span<const std::uint8_t> package,
                              const std::string& installed_path) {
    struct stat installed {};
    if (::stat(installed_path.c_str(), &installed) != 0)
        return std::unexpected(last_error());
    const PackageFormat format = TRY(detect_format(package));
    const fs::path installed_file(installed_path);

    for (const fs::path& place : install_candidate_places(installed_path)) {
        auto created = PrivateDirectory::create(place, "app-update-");
        if (!created)
            continue;
        PrivateDirectory dir = std::move(*created);
        struct stat dir_stat {};
        if (::stat(dir.path().c_str(), &dir_stat) != 0)
            continue;
        // A rename works only within one file system, and only a rename can park the old
        // program and bring it back without copying it.
        if (dir_stat.st_dev != installed.st_dev)
            continue;
        if (::chmod(dir.path().c_str(), 0700) != 0)
            return std::unexpected(last_error());

        const std::string parked = (dir.path() / parked_file_name).string();
        if (::rename(installed_path.c_str(), parked.c_str()) != 0) {
            if (errno == EXDEV)
                continue;
            return std::unexpected(last_error());
        }

        if (format == PackageFormat::Gzip) {
            auto unpacked = unpack_first_appimage(package, installed_file, installed.st_mode);
            if (!unpacked)
                return std::unexpected(restore_parked_program(parked, installed_path, dir,
                                                              std::move(unpacked.error())));
            if (!*unpacked)
                return std::unexpected(restore_parked_program(
                    parked, installed_path, dir,
                    Error("binary for the current target not found in the archive")));
        } else {
            auto written = write_elf(package, installed_file, installed.st_mode);
            if (!written)
                return std::unexpected(restore_parked_program(parked, installed_path, dir,
                                                              std::move(written.error())));
        }
        return {};
    }
    return fail("temp directory is not on the same mount point as the app");
}

}  // namespace platform::updater
