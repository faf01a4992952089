#include "base/json_nesting.hpp"

#include <string>

namespace platform {

Result<void> check_json_nesting(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Brackets inside a string are text; only an unescaped quote ends it.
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
                if (++depth > limit)
                    return fail("JSON nested deeper than " + std::to_string(limit) +
                                " levels at byte " + std::to_string(i));
                break;
            case ']':
            case '}':
                // An unbalanced close is the parser's to report; it must not hide depth.
                if (depth > 0)
                    --depth;
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace platform
