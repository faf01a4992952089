// A loopback port that refuses every connection for as long as the holder lives: a socket
// bound to it (IPv4 and IPv6) that never listens. Nothing else can take the port meanwhile,
// so a navigation to it fails the way one to a service that is down does.
#pragma once

#include <cstdint>

#include "base/error.hpp"

namespace testsupport {

class ClosedPort {
public:
    static platform::Result<ClosedPort> create();
    ~ClosedPort();
    ClosedPort(ClosedPort&& other) noexcept;
    ClosedPort& operator=(ClosedPort&&) = delete;
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    ClosedPort(int fd, std::uint16_t port) : m_fd(fd), m_port(port) {}
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace testsupport
