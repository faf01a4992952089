// The form checks of a request on the private scheme, in the order the page relies on: the
// first failure is the answer, and no command runs. Pure; any thread.
#pragma once

#include <string_view>
#include <variant>

#include "bridge/request.hpp"

namespace platform::bridge {

enum class WebViewKnown { no, yes };

// The checked call, or the response that refuses the request (OPTIONS and a wrong method
// included). `webview` says whether the request came from a web view the bridge serves.
std::variant<BridgeRequest, SchemeResponse> check_scheme_request(const SchemeRequest& request,
                                                                 WebViewKnown webview);

// The command a request addresses: its path without the leading "/", percent-decoded.
std::string command_from_uri(std::string_view uri);

// The headers every response of the private scheme carries, so that an https page may read
// the answer and its outcome.
Headers cors_headers();

// A refusal: status 500, "text/plain", the text as body.
SchemeResponse refusal(std::string_view text, unsigned status = 500);

}  // namespace platform::bridge
