// What the HTTPS fixture service records of a request and what it answers.
#pragma once

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;   // decoded as the server saw it, e.g. "/"
    std::string query;  // the raw query without "?", empty when there is none
    HeaderList headers;
    std::string body;
    // When the server had read the whole request.
    std::chrono::steady_clock::time_point received;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// Immutable response bytes shared by reference: a body of hundreds of MiB is served to any
// number of requests without a copy. Copying an HttpBody copies a reference.
class HttpBody {
public:
    HttpBody();
    HttpBody(std::string text);  // NOLINT: a body is naturally written as text
    // The file's pages are mapped, not read, so a large package costs no heap.
    static platform::Result<HttpBody> from_file(const std::filesystem::path& path);
    ~HttpBody();
    HttpBody(const HttpBody& other);
    HttpBody& operator=(const HttpBody& other);

    std::size_t size() const;
    std::string_view view() const;
    GBytes* bytes() const { return m_bytes; }

private:
    explicit HttpBody(GBytes* adopted) : m_bytes(adopted) {}
    GBytes* m_bytes;
};

struct HttpResponse {
    unsigned status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    HeaderList headers;
    HttpBody body;
    // Answer only after this long, without holding up other requests.
    std::chrono::milliseconds delay{0};
    // Write the status line, Content-Type, the headers and the body exactly as given on the
    // connection, then close it; the server adds and checks nothing. For answers a sound
    // server would never give, such as a Content-Length that is not a number. No delay.
    bool raw = false;
    // With raw, what follows the body: `repeat` written again and again, `repeat_every`
    // apart, until `repeat_bytes` of it have gone or the client has closed: a trickle, or a
    // body without end. The connection then closes, or with keep_open stays open until the
    // client closes it (a server that keeps its connections alive). With any of these the
    // answer is written without blocking the server.
    std::string repeat;
    std::chrono::milliseconds repeat_every{0};
    std::size_t repeat_bytes = 0;
    bool keep_open = false;

    static HttpResponse html(std::string page);
    static HttpResponse json(std::string text, unsigned status = 200);
    static HttpResponse text(std::string text, unsigned status = 200);
    static HttpResponse bytes(HttpBody body, std::string content_type = "application/octet-stream");
    static HttpResponse status_only(unsigned status);
};

}  // namespace testsupport
