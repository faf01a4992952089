/*
 * Reserves a TCP port that refuses every connection. create binds one dual-stack socket to port
 * zero, reads back the port the kernel chose and keeps that socket open without ever listening on
 * it. The move constructor takes the descriptor and leaves -1 behind, so only the last owner
 * closes it.
 */
#include "support/closed_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace testsupport {

platform::Result<ClosedPort> ClosedPort::create() {
    // One dual-stack socket holds the port on both loopback families, so that "localhost"
    // refuses whichever address the client tries first.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return platform::fail(std::string("socket: ") + std::strerror(errno));
    // With IPV6_V6ONLY off, the IPv6 socket also holds the port for IPv4. The result is not
    // checked, so where this is refused the system default stays.
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    // Port zero lets the kernel pick a free port, which getsockname then reports.
    address.sin6_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        return platform::fail(std::string("bind: ") + std::strerror(error));
    }
    // sin6_port is in network byte order.
    return ClosedPort(fd, ntohs(address.sin6_port));
}

ClosedPort::ClosedPort(ClosedPort&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_port(other.m_port) {}

ClosedPort::~ClosedPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace testsupport
