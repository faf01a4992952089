#include "url/utf8.hpp"

#include <cstdint>

namespace platform::url {

namespace {

// Length of the valid sequence at `pos`, or 0 when the bytes there do not start one. The
// bounds on the second byte keep out overlong forms, surrogates and values past U+10FFFF.
size_t valid_sequence_length(std::string_view text, size_t pos, size_t& invalid_length) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    invalid_length = 1;
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size())
            return 0;
        const uint8_t next = byte(pos + i);
        if (next < low || next > high)
            return 0;
        low = 0x80;
        high = 0xBF;
        invalid_length = i + 1;
    }
    return length;
}

}  // namespace

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    size_t invalid_length = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = valid_sequence_length(text, pos, invalid_length);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    size_t invalid_length = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t length = valid_sequence_length(text, pos, invalid_length);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            pos += invalid_length;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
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
