// The message a page posts to the script-message handler, on any text: every outcome is a
// value, the leading key is read from within the text's head, and an accepted payload can be
// written back as JSON.
#include <cstdlib>

#include "bridge/fallback_message.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    if (auto key = platform::bridge::leading_invoke_key(text)) {
        const std::string_view head = text.substr(0, platform::bridge::names::message_head_length);
        if (key->size() > platform::bridge::kMaxLeadingKeyLength ||
            platform::bridge::leading_invoke_key(head) != key) {
            std::abort();
        }
    }
    auto message = platform::bridge::parse_fallback_message(text);
    if (message)
        (void)platform::bridge::to_json_text(message->payload);
    return 0;
}
