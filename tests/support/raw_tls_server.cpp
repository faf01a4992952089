#include "support/raw_tls_server.hpp"

#include <gio/gio.h>

#include "support/test_settings.hpp"

namespace testsupport {
namespace {

// Reads until the blank line that ends the request's head, or until 64 KiB have come.
bool read_request_head(GInputStream* input, GCancellable* cancellable) {
    std::string head;
    char buffer[4096];
    // The whole accumulated text is searched each pass, so a blank line split across two reads is
    // still found.
    while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos) {
        // 0 means the peer closed; a negative value means an error or cancellation.
        gssize got = g_input_stream_read(input, buffer, sizeof buffer, cancellable, nullptr);
        if (got <= 0)
            return false;
        head.append(buffer, std::size_t(got));
    }
    return head.find("\r\n\r\n") != std::string::npos;
}

}  // namespace

platform::Result<std::unique_ptr<RawTlsServer>> RawTlsServer::create(std::string answer) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_files(
        test_certificate().c_str(), test_certificate_key().c_str(), &error);
    if (!certificate) {
        std::string message = error->message;
        g_error_free(error);
        return platform::fail("the test certificate: " + message);
    }
    GSocketListener* listener = g_socket_listener_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system pick a free port; bound receives the address actually used, and its
    // port is read from it below.
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    GSocketAddress* bound = nullptr;
    gboolean added = g_socket_listener_add_address(listener, address, G_SOCKET_TYPE_STREAM,
                                                   G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(address);
    if (!added) {
        std::string message = error->message;
        g_error_free(error);
        g_object_unref(listener);
        g_object_unref(certificate);
        return platform::fail("listening on loopback: " + message);
    }
    auto port = std::uint16_t(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
    g_object_unref(bound);
    return std::unique_ptr<RawTlsServer>(
        new RawTlsServer(std::move(answer), listener, certificate, port));
}

// m_thread is declared last, so it starts only after every member that serve reads is initialized.
RawTlsServer::RawTlsServer(std::string answer, GSocketListener* listener,
                           GTlsCertificate* certificate, std::uint16_t port)
    : m_answer(std::move(answer)),
      m_listener(listener),
      m_certificate(certificate),
      m_cancellable(g_cancellable_new()),
      m_port(port),
      m_thread([this] { serve(); }) {}

RawTlsServer::~RawTlsServer() {
    g_cancellable_cancel(m_cancellable);
    m_thread.join();
    g_socket_listener_close(m_listener);
    g_object_unref(m_listener);
    g_object_unref(m_certificate);
    g_object_unref(m_cancellable);
}

std::string RawTlsServer::origin() const {
    return "https://localhost:" + std::to_string(m_port);
}

void RawTlsServer::serve() {
    // Each pass serves one connection; the loop ends when the destructor cancels the wait (or
    // the listener fails).
    while (!g_cancellable_is_cancelled(m_cancellable)) {
        GSocketConnection* connection =
            g_socket_listener_accept(m_listener, nullptr, m_cancellable, nullptr);
        if (!connection)
            break;
        GIOStream* tls =
            g_tls_server_connection_new(G_IO_STREAM(connection), m_certificate, nullptr);
        // A failed handshake or an unfinished head skips the answer, but the connection is still
        // closed below.
        if (tls && g_tls_connection_handshake(G_TLS_CONNECTION(tls), m_cancellable, nullptr) &&
            read_request_head(g_io_stream_get_input_stream(tls), m_cancellable)) {
            // The results of the write and flush are not checked; the connection is closed either
            // way.
            g_output_stream_write_all(g_io_stream_get_output_stream(tls), m_answer.data(),
                                      m_answer.size(), nullptr, m_cancellable, nullptr);
            g_output_stream_flush(g_io_stream_get_output_stream(tls), m_cancellable, nullptr);
        }
        if (tls) {
            // The TLS stream is closed and released before the underlying connection.
            g_io_stream_close(tls, nullptr, nullptr);
            g_object_unref(tls);
        }
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
}

}  // namespace testsupport
