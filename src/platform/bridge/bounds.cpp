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
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > max_depth)
                    return false;
                break;
            case ']':
            case '}':
                if (depth > 0)
                    --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

Result<Json> parse_bounded_json(std::string_view text) {
    if (text.size() > kMaxRequestBytes)
        return fail(too_large_text());
    if (!json_nesting_within(text))
        return fail(too_deep_text());
    try {
        return Json::parse(text);
    } catch (const Json::exception& failure) {
        return fail(failure.what());
    }
}

}  // namespace platform::bridge
