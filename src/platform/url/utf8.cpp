/*
 * Byte-level UTF-8 helpers: an ASCII test, encoding one code point, decoding one at a position,
 * and counting code points. Decoding sizes a sequence from its lead byte. Counting counts every
 * byte that is not a continuation byte (10xxxxxx).
 */
#include "url/utf8.hpp"

#include <cstdint>

namespace platform::url {

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two-byte form: U+00E9 gives 0xC3 and then 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t next_code_point(std::string_view text, size_t& pos) {
    const auto lead = static_cast<uint8_t>(text[pos]);
    // The length comes from the lead byte alone. A sequence cut short by the end of the text is
    // read from the bytes that remain, so pos never passes text.size().
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (pos + length > text.size())
        length = text.size() - pos;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? (lead & 0x1F)
                  : length == 3 ? (lead & 0x0F)
                                : (lead & 0x07);
    for (size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<uint8_t>(text[pos + i]) & 0x3F);
    }
    pos += length;
    return cp;
}

size_t code_point_count(std::string_view text) {
    size_t count = 0;
    for (char c : text) {
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

}  // namespace platform::url
