/*
 * Builds the refusal texts of the size and depth bounds and parses outside JSON only once both
 * bounds hold.
 */
#include "bridge/bounds.hpp"

namespace platform::bridge {

std::string too_large_text() {
    return "the request is larger than the bridge's limit of " + std::to_string(kMaxRequestBytes) +
           " bytes";
}

std::string too_deep_text() {
    return "the JSON text is nested deeper than the bridge's limit of " +
           std::to_string(kMaxJsonDepth) + " levels";
}

bool json_nesting_within(std::string_view text, std::size_t max_depth) {
    return check_json_nesting(text, max_depth).has_value();
}

Result<Json> parse_bounded_json(std::string_view text) {
    // Size is checked first because it costs nothing. Depth is checked before parsing, so the JSON
    // reader never descends past kMaxJsonDepth.
    if (text.size() > kMaxRequestBytes)
        return fail(too_large_text());
    if (!json_nesting_within(text))
        return fail(too_deep_text());
    // A reader exception becomes an error result carrying the reader's message.
    try {
        return Json::parse(text);
    } catch (const Json::exception& failure) {
        return fail(failure.what());
    }
}

}  // namespace platform::bridge
