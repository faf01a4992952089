// A page call in the forms the bridge meets it: the raw request on the private scheme, the
// response that answers one, and the checked call that goes to the router.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bridge/invocation.hpp"
#include "url/url.hpp"

namespace platform::bridge {

// A request on one of the bridge's URI schemes, as the engine hands it over.
struct SchemeRequest {
    std::string method;
    std::string uri;
    Headers headers;
    Bytes body;
    // Where the engine's request still holds its body: reads it on demand, at most `limit`
    // bytes (none when there are more). The bridge asks only once the key has matched, so a
    // request with a wrong or missing key never has its body copied. Without it, `body` is
    // the body. Called at most once, on the thread that hands the request over, before
    // handle_scheme_request returns.
    std::function<std::optional<Bytes>(std::size_t limit)> body_source;
};

// The answer to a SchemeRequest. An empty content type sends none.
struct SchemeResponse {
    unsigned status = 200;
    std::string content_type;
    Headers headers;
    Bytes body;
};

// One call that has passed the form checks, from either path.
struct BridgeRequest {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    url::Url origin;
    CallBody body;
    Headers headers;
    std::string key;
};

}  // namespace platform::bridge
