/*
 * Escapes a prefix of outside text byte by byte into one printable log line.
 */
#include "base/log_text.hpp"

namespace platform {

std::string log_text(std::string_view text, std::size_t limit) {
    constexpr char kDigits[] = "0123456789abcdef";
    const std::string_view shown = text.substr(0, limit);
    std::string out;
    out.reserve(shown.size() + 3);
    for (char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so any \x in the output is an escape; for example, byte
        // 0x0a becomes \x0a.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0xf]);
        }
    }
    if (shown.size() < text.size())
        out += "...";
    return out;
}

}  // namespace platform
