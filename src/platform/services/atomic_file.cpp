#include "services/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

std::string os_error(const std::string& what, int error_number) {
    return what + ": " + std::strerror(error_number);
}

// A name no other writer uses: two threads or processes saving at once each get their own.
std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                       "-" + std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    const std::filesystem::path temporary = temporary_sibling(target);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(os_error("cannot create " + temporary.string(), errno));

    auto abandon = [&](const std::string& what, int error_number) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(os_error(what, error_number));
    };

    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return abandon("cannot write " + temporary.string(), errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Without the flush a crash soon after the rename can leave an empty file on some file
    // systems, which is the very thing the rename is meant to prevent.
    if (::fsync(fd) != 0)
        return abandon("cannot flush " + temporary.string(), errno);
    if (::close(fd) != 0) {
        int error_number = errno;
        ::unlink(temporary.c_str());
        return fail(os_error("cannot close " + temporary.string(), error_number));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error_number = errno;
        ::unlink(temporary.c_str());
        return fail(os_error("cannot replace " + target.string(), error_number));
    }
    return {};
}

}  // namespace platform
