// Blocking HTTP GET for the update service. Call it from a worker thread, never from the main
// thread: it waits for the network. Each call runs in a helper process of its own
// (fetch_helper.hpp), so calls on several threads share nothing, and the program's process
// loads no HTTP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "updater/fetch/http_text.hpp"

namespace platform::updater {

// The slowest answer a request accepts: at least `bytes_per_second` on average over each
// `window` of its run, counting from its start, or it fails. A server that trickles a byte
// now and then is never silent long enough for the silence bound, and would otherwise hold
// its worker for as long as it likes.
struct RateFloor {
    std::uint64_t bytes_per_second = 0;
    std::chrono::seconds window{0};
};

// How the service's requests are made; copied into every release so that the download and
// the install use what the check used.
struct RequestSettings {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::chrono::milliseconds> timeout;  // none: the client's default (no limit)
    std::optional<std::string> proxy;                  // none: the client's default
    // The longest time without a byte received (connecting included) before the request
    // fails; none: no such bound.
    std::optional<std::chrono::seconds> stall_timeout;
    // None: no floor.
    std::optional<RateFloor> rate_floor;
    // Only https, for the request itself and every redirect: set for whatever the manifest
    // names when the manifest itself was asked for over https.
    bool https_only = false;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    // A PEM file of certificates to trust as the certificate bundle; empty uses the system's.
    std::string ca_file;
    std::string user_agent;
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // the standard phrase of `status`, empty when it has none
    std::optional<std::uint64_t> content_length;
    // Read only for a 2xx status; left empty for other statuses, whose body is not fetched.
    std::vector<std::uint8_t> body;
    // Set when the answer came but its body broke off or could not be held; `body` is then
    // incomplete and must not be used.
    std::optional<Error> body_error;
};

// Called after each chunk of the body has been appended: the chunk's length and the total
// announced by Content-Length, when there was a valid one.
using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;

// Sends GET to `url` with the settings' headers, adding "Accept: <default_accept>" unless
// they already hold an Accept header. Fails only when no answer arrives (connection, TLS,
// time-out); any status is an answer, and a body that breaks off is reported in it.
// A successful answer's body longer than `max_body_bytes` is refused as a broken body: at
// the headers when Content-Length announces more, else as soon as the bytes pass the bound.
// A body with a valid Content-Length is complete once that many bytes have arrived, whether
// or not the server then closes the connection.
Result<HttpResponse> http_get(const std::string& url, const RequestSettings& settings,
                              std::string_view default_accept, std::uint64_t max_body_bytes,
                              const ChunkCallback& on_chunk = {});

}  // namespace platform::updater
