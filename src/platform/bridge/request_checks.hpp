// The form checks of a request on the private scheme, in the order the page relies on: the
// first failure is the answer, and no command runs. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/request.hpp"

namespace platform::bridge {

enum class WebViewKnown { no, yes };

// The checked call, or the response that refuses the request (OPTIONS and a wrong method
// included). `webview` says whether the request came from a web view the bridge serves. The
// header checks and then the body's, as check_scheme_headers and read_call_body make them.
std::variant<BridgeRequest, SchemeResponse> check_scheme_request(const SchemeRequest& request,
                                                                 WebViewKnown webview);

// What the header checks found: everything of the call but its body.
struct CheckedHeaders {
    std::string cmd;
    // The media type's essence, "application/octet-stream" when none was given.
    std::string content_type;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    url::Url origin;
    std::string key;
};

// Every check that needs no body, in order (method, web view, content type, key header,
// Origin, the two identifiers). The body is neither read nor copied, so that a request whose
// key is missing or wrong costs nothing more.
std::variant<CheckedHeaders, SchemeResponse> check_scheme_headers(const SchemeRequest& request,
                                                                  WebViewKnown webview);

// The body by its content type: raw bytes, or JSON (an empty body is an empty object), within
// the bounds of bounds.hpp; a refusal for any other content type, a body beyond the bounds or
// JSON that does not parse.
std::variant<CallBody, SchemeResponse> read_call_body(std::string_view content_type,
                                                      std::span<const std::uint8_t> body);

// The call made of checked headers, its body and the request's headers.
BridgeRequest to_bridge_request(CheckedHeaders checked, CallBody body, Headers headers);

// The command a request addresses: its path without the leading "/", percent-decoded.
std::string command_from_uri(std::string_view uri);

// The headers every response of the private scheme carries, so that an https page may read
// the answer and its outcome.
Headers cors_headers();

// A refusal: status 500, "text/plain", the text as body.
SchemeResponse refusal(std::string_view text, unsigned status = 500);

}  // namespace platform::bridge
