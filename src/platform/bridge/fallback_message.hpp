// The message a page posts to the script-message handler once its private-scheme requests
// have failed. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bridge/invocation.hpp"
#include "bridge/names.hpp"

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

// The key a message text carries ahead of everything else: the text begins with the key member,
// `{"<key member>":"<key>",`, as the page's send script writes it. None for a text of any other
// beginning. Reads no more than the member and a key of at most kMaxLeadingKeyLength
// characters, whatever the text's length, so that a message without the right key costs the
// shell no more than this.
inline constexpr std::size_t kMaxLeadingKeyLength = 64;
// The relay hands the shell enough of a message's beginning to hold the member and such a key.
static_assert(names::message_head_length >=
              2 + names::fallback_key_member.size() + 3 + kMaxLeadingKeyLength + 2);
std::optional<std::string_view> leading_invoke_key(std::string_view text);

// Reads the message text. "cmd", "callback", "error", "payload" and the key member are
// required; "options" may be absent or null. A text beyond the bounds of bounds.hpp is
// refused unread. The error text is what the page's console shows.
Result<FallbackMessage> parse_fallback_message(std::string_view text);

}  // namespace platform::bridge
