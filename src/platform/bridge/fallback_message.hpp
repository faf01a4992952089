// The message a page posts to the script-message handler once its private-scheme requests
// have failed. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bridge/invocation.hpp"

namespace platform::bridge {

struct FallbackMessage {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    Json payload;
    // The text members of options.headers.
    Headers headers;
    // options.customProtocolIpcBlocked: the page cannot fetch a queued answer itself.
    bool custom_protocol_blocked = false;
    std::string key;
};

// Reads the message text. "cmd", "callback", "error", "payload" and the key member are
// required; "options" may be absent or null. A text beyond the bounds of bounds.hpp is
// refused unread. The error text is what the page's console shows.
Result<FallbackMessage> parse_fallback_message(std::string_view text);

}  // namespace platform::bridge
