/*
 * Turns the text a page posts to the script-message handler into a FallbackMessage, and separately
 * reads the key at the text's head without parsing anything. leading_invoke_key matches only the
 * exact opening the page's send script writes and looks at a bounded window after it.
 * parse_fallback_message bounds and parses the whole text, then reads each required member through
 * text_member and identifier_member, whose failures become console text through missing and
 * wrong_type. The optional options object adds text headers and the blocked flag.
 */
#include "bridge/fallback_message.hpp"

#include <limits>

#include "bridge/bounds.hpp"
#include "bridge/names.hpp"

namespace platform::bridge {

namespace {

std::string missing(std::string_view member) {
    return "invalid bridge message: missing member \"" + std::string(member) + "\"";
}

std::string wrong_type(std::string_view member, std::string_view expected) {
    return "invalid bridge message: member \"" + std::string(member) + "\" must be " +
           std::string(expected);
}

// An absent member and a member of another type get different errors; a number is never turned
// into text.
Result<std::string> text_member(const Json& message, std::string_view member) {
    auto found = message.find(member);
    if (found == message.end())
        return fail(missing(member));
    if (!found->is_string())
        return fail(wrong_type(member, "a string"));
    return found->get<std::string>();
}

Result<std::uint32_t> identifier_member(const Json& message, std::string_view member) {
    auto found = message.find(member);
    if (found == message.end())
        return fail(missing(member));
    // is_number_unsigned refuses negatives and floats such as 1.0; 4294967295 passes, while
    // 4294967296 is over the limit and is refused.
    if (!found->is_number_unsigned() ||
        found->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(wrong_type(member, "an unsigned 32-bit integer"));
    }
    return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

}  // namespace

std::optional<std::string_view> leading_invoke_key(std::string_view text) {
    // With key member name m, the opening is `{"m":"`, with no whitespace allowed anywhere, so a
    // text written by any other serializer gives no key.
    std::string opening = "{\"";
    opening += names::fallback_key_member;
    opening += "\":\"";
    if (!text.starts_with(opening))
        return std::nullopt;
    const std::string_view after = text.substr(opening.size());
    // The key is Z85 text, which holds neither quotes nor backslashes: its end is the first
    // quote, and a key the parser would read differently has none within reach.
    const std::size_t end = after.substr(0, kMaxLeadingKeyLength + 1).find_first_of("\"\\");
    // The quote must be followed by a comma, so `{"m":"abc"}` with nothing after the key gives
    // none.
    if (end == std::string_view::npos || after[end] != '"' || after.substr(end + 1, 1) != ",")
        return std::nullopt;
    return after.substr(0, end);
}

Result<FallbackMessage> parse_fallback_message(std::string_view text) {
    // Bounded in size and nesting before anything is built from it.
    Result<Json> read = parse_bounded_json(text);
    if (!read)
        return fail("invalid bridge message: " + read.error().message);
    Json message = std::move(*read);
    if (!message.is_object())
        return fail("invalid bridge message: not a JSON object");

    FallbackMessage parsed;
    // TRY returns the first failure, so the page sees errors in this order: cmd, callback, error,
    // payload, key.
    parsed.cmd = TRY(text_member(message, "cmd"));
    parsed.callback = TRY(identifier_member(message, "callback"));
    parsed.error = TRY(identifier_member(message, "error"));
    auto payload = message.find("payload");
    if (payload == message.end())
        return fail(missing("payload"));
    // Any JSON value is taken as the payload, null included; only its presence is required.
    parsed.payload = std::move(*payload);
    parsed.key = TRY(text_member(message, names::fallback_key_member));

    auto options = message.find("options");
    // An absent or null options leaves headers empty and custom_protocol_blocked false.
    if (options == message.end() || options->is_null())
        return parsed;
    if (!options->is_object())
        return fail(wrong_type("options", "an object or null"));
    // A null headers member counts as absent; any other value that is not an object is refused.
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
        if (!headers->is_object())
            return fail(wrong_type("options.headers", "an object"));
        for (const auto& [name, value] : headers->items()) {
            // Values that are not strings are skipped without an error: {"a":"1","b":2} keeps only
            // a. Json is ordered, so the headers keep their order in the text.
            if (value.is_string())
                parsed.headers.emplace_back(name, value.get<std::string>());
        }
    }
    // An absent flag stays false; a present flag must be a real boolean, so 0 or "true" is
    // refused.
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
        if (!blocked->is_boolean()) {
            return fail(wrong_type("options.customProtocolIpcBlocked", "a boolean"));
        }
        parsed.custom_protocol_blocked = blocked->get<bool>();
    }
    return parsed;
}

}  // namespace platform::bridge
