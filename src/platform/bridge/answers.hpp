// How a call's result reaches the page: as the response on the private scheme, or as a
// script run in the page on the fallback path. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/channel_queue.hpp"
#include "bridge/invocation.hpp"
#include "bridge/request.hpp"

namespace platform::bridge {

// The response for a result on the private scheme: status 200, the outcome header, and the
// result's own content type and bytes.
SchemeResponse scheme_answer(CallResult result);

// What the fallback path needs to know of the call it answers.
struct FallbackCall {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    bool custom_protocol_blocked = false;
    std::string webview_label;
};

// The script that settles the call in the page. A large result is stored in `queue` and the
// script has the page fetch it with the channel command.
std::string fallback_answer_script(const FallbackCall& call, CallResult result,
                                   ChannelQueue& queue);

// The script that writes a fallback message's parse failure to the page's console.
std::string console_error_script(std::string_view text);

}  // namespace platform::bridge
