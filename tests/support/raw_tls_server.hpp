// A TLS server on loopback that answers every connection with fixed bytes and then closes
// it: for answers a real HTTP server never sends, such as a body cut short. It serves the
// test certificate, so the test configuration of the program trusts it as "localhost".
//
// Connections are served one after another on a thread of its own. Any thread may create and
// destroy it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/error.hpp"

typedef struct _GCancellable GCancellable;
typedef struct _GSocketListener GSocketListener;
typedef struct _GTlsCertificate GTlsCertificate;

namespace testsupport {

class RawTlsServer {
public:
    // Listens on a free port of 127.0.0.1. `answer` is written, as it is, after the request's
    // head has arrived.
    static platform::Result<std::unique_ptr<RawTlsServer>> create(std::string answer);
    ~RawTlsServer();

    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "https://localhost:<port>"
    std::string origin() const;

private:
    RawTlsServer(std::string answer, GSocketListener* listener, GTlsCertificate* certificate,
                 std::uint16_t port);
    void serve();

    std::string m_answer;
    GSocketListener* m_listener;
    GTlsCertificate* m_certificate;
    GCancellable* m_cancellable;
    std::uint16_t m_port;
    std::thread m_thread;
};

}  // namespace testsupport
