// The message a page posts to the script-message handler, on any text: every outcome is a
// value, and an accepted payload can be written back as JSON.
#include "bridge/fallback_message.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = platform::bridge::parse_fallback_message(fuzz::text_of(data, size));
    if (message)
        (void)platform::bridge::to_json_text(message->payload);
    return 0;
}
