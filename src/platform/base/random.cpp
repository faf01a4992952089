/*
 * Fills a buffer with kernel random bytes. getrandom is called in a loop because it may return
 * fewer bytes than asked. Only when the kernel lacks or forbids that call does the device route
 * run, which waits for /dev/random to become readable before reading /dev/urandom.
 */
#include "base/random.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

std::string os_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

Result<void> fill_from_device(std::span<std::uint8_t> out) {
    int gate = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (gate < 0)
        return fail(os_error("failed to open /dev/random"));
    pollfd readable{gate, POLLIN, 0};
    // Waits with no time limit; an interrupted wait is retried, and any other poll error ends the
    // call.
    while (::poll(&readable, 1, -1) < 0) {
        if (errno != EINTR) {
            ::close(gate);
            return fail(os_error("failed to poll /dev/random"));
        }
    }
    ::close(gate);

    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(os_error("failed to open /dev/urandom"));
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            // A read of zero bytes is end of file, not an error, so errno is not reported for it.
            return fail(n == 0 ? std::string("unexpected end of /dev/urandom")
                               : os_error("failed to read /dev/urandom"));
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

}  // namespace

Result<void> fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // fill_from_device writes the whole span again from its start.
            if (errno == ENOSYS || errno == EPERM)
                return fill_from_device(out);
            return fail(os_error("getrandom failed"));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace platform
