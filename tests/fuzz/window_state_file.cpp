// The window-state file as it may be found on disk: any text gives a map or nothing, and a
// map written back reads as the same map, so a saved state survives the next start.
#include "services/window_state_file.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::services;
    auto states = parse_window_state(fuzz::text_of(data, size));
    if (!states)
        return 0;
    auto again = parse_window_state(serialize_window_state(*states));
    fuzz::require(again.has_value() && *again == *states, "a written map reads back");
    return 0;
}
