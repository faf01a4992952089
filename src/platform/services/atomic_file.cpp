#include "services/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "base/folders.hpp"
#include "base/prefixed_entries.hpp"
#include "base/random.hpp"

namespace platform {
namespace {

// Links followed before the target counts as a loop, as the kernel's own limit.
constexpr int kMaxLinks = 40;
// Fresh names tried before giving up; a clash of 12 random bytes does not happen twice.
constexpr int kNameAttempts = 8;
// Entries of the folder looked at for stale temporaries; the folder is a small one of ours.
constexpr int kMaxEntriesScanned = 4096;

std::string os_error(const std::string& what, int error_number) {
    return what + ": " + std::strerror(error_number);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a symbolic link finally names, or the path itself when it is no link. A link that
// dangles gives the path it points at, which is then created there.
Result<std::filesystem::path> resolve_links(std::filesystem::path path) {
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::array<char, 4096> buffer{};
        ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return fail(os_error("cannot read the link " + path.string(), errno));
        if (static_cast<std::size_t>(length) >= buffer.size())
            return fail(os_error("cannot read the link " + path.string(), ENAMETOOLONG));
        std::filesystem::path next(std::string(buffer.data(), static_cast<std::size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return fail(os_error("cannot follow " + path.string(), ELOOP));
}

Result<void> write_all(int fd, std::string_view content, const std::string& name) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error("cannot write " + name, errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Without the flush a crash soon after the rename can leave an empty file on some file
    // systems, which is the very thing the rename is meant to prevent.
    if (::fsync(fd) != 0)
        return fail(os_error("cannot flush " + name, errno));
    return {};
}

// Temporaries are locked by their writer for as long as they live, so a temporary that can
// be locked belongs to no running writer: an earlier run ended before it could rename it.
// Left in place, such files pile up with every crash.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix) {
    for_each_prefixed_entry(folder, prefix, kMaxEntriesScanned, [](const auto& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            same_file(opened, named)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    });
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

struct Temporary {
    int fd = -1;
    std::filesystem::path path;
};

// A new, locked file under a name nobody has used. errno tells why when there is none.
std::optional<Temporary> create_temporary(const std::filesystem::path& folder,
                                          const std::string& prefix) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::array<std::uint8_t, 12> suffix{};
        if (!fill_random(suffix)) {
            errno = EIO;
            return std::nullopt;
        }
        Temporary temporary;
        temporary.path = folder / (prefix + hex_text(suffix));
        temporary.fd = ::open(temporary.path.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnFileMode);
        if (temporary.fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        // Another writer's clean-up may have taken the name between the creation and the
        // lock; the file is then no longer ours to rename, so take a new one.
        struct stat opened {};
        struct stat named {};
        if (::flock(temporary.fd, LOCK_EX) == 0 && ::fstat(temporary.fd, &opened) == 0 &&
            ::lstat(temporary.path.c_str(), &named) == 0 && same_file(opened, named)) {
            return temporary;
        }
        ::close(temporary.fd);
    }
    errno = EEXIST;
    return std::nullopt;
}

bool folder_refuses_new_files(int error_number) {
    return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

// The fallback for a folder that takes no new file: the target itself is overwritten.
Result<void> rewrite_in_place(const std::filesystem::path& target, std::string_view content) {
    int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(os_error("cannot replace " + target.string(), errno));
    Result<void> written = write_all(fd, content, target.string());
    if (written && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0)
        written = fail(os_error("cannot write " + target.string(), errno));
    if (written && ::fsync(fd) != 0)
        written = fail(os_error("cannot flush " + target.string(), errno));
    ::close(fd);
    return written;
}

// Every temporary name used for `target` starts ".<name>.tmp-", as earlier versions' did.
std::string temporary_prefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& link_or_target,
                                   std::string_view content) {
    const std::filesystem::path target = TRY(resolve_links(link_or_target));
    const std::filesystem::path folder = target.parent_path();
    const std::string prefix = temporary_prefix(target);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        return fail(os_error("cannot replace " + target.string(), EISDIR));

    remove_stale_temporaries(folder.empty() ? "." : folder, prefix);
    auto temporary = create_temporary(folder.empty() ? "." : folder, prefix);
    if (!temporary) {
        int error_number = errno;
        if (exists && folder_refuses_new_files(error_number))
            return rewrite_in_place(target, content);
        return fail(os_error("cannot create a temporary file in " + folder.string(), error_number));
    }

    auto abandon = [&](Error error) {
        ::unlink(temporary->path.c_str());
        ::close(temporary->fd);
        return std::unexpected(std::move(error));
    };
    // The file's own permission bits stay: a file the user keeps private stays private. Write
    // permission for others never does, as a file the program reads back (or the login entry,
    // which says what runs at every login) is not theirs to change.
    if (exists && ::fchmod(temporary->fd, existing.st_mode & 07755) != 0)
        return abandon(
            Error(os_error("cannot set the mode of " + temporary->path.string(), errno)));
    if (auto written = write_all(temporary->fd, content, temporary->path.string()); !written)
        return abandon(written.error());
    if (::rename(temporary->path.c_str(), target.c_str()) != 0)
        return abandon(Error(os_error("cannot replace " + target.string(), errno)));
    // Closed only now: the lock marks the temporary as alive until it has its final name.
    ::close(temporary->fd);
    return {};
}

}  // namespace platform
