/*
 * Percent-encodes and percent-decodes bytes using the URL Standard's encode sets. defined_in_set
 * describes each set, building it on the C0 control rule or on another set. make_table turns all
 * of them, at compile time, into a 128-entry table with one bit per set, where the bit index is
 * the set's enum value. in_encode_set reads that bit for ASCII and counts every byte from 0x80 up
 * as encoded. The encoders write each encoded byte as "%XX", and the decoder undoes only escapes
 * that are well formed.
 */
#include "url/percent_encoding.hpp"
#include "base/hex.hpp"

#include <array>
#include <cstdint>

namespace platform::url {

namespace {

constexpr bool contains(std::string_view chars, unsigned char c) {
    return chars.find(static_cast<char>(c)) != std::string_view::npos;
}

// The sets as the standard defines them, each in terms of the one it extends.
constexpr bool defined_in_set(unsigned char c, EncodeSet set) {
    // Controls, DEL and every non-ASCII byte are in every set, which is all the c0_control set
    // holds.
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return contains(" \"<>`", c);
        case EncodeSet::query:
            return contains(" \"#<>", c);
        case EncodeSet::special_query:
            // The space is encoded under both query sets, but the apostrophe only under
            // special_query.
            return defined_in_set(c, EncodeSet::query) || c == '\'';
        case EncodeSet::path:
            return defined_in_set(c, EncodeSet::query) || contains("?^`{}", c);
        case EncodeSet::userinfo:
            return defined_in_set(c, EncodeSet::path) || contains("/:;=@[\\]^|", c);
        case EncodeSet::component:
            return defined_in_set(c, EncodeSet::userinfo) || contains("$%&+,", c);
        case EncodeSet::form_urlencoded:
            return defined_in_set(c, EncodeSet::component) || contains("!'()~", c);
    }
    // Reached only for a value outside the enum, and such a byte is treated as encoded.
    return true;
}

// One bit per set for each ASCII byte, so that encoding is a table look-up.
constexpr std::array<uint8_t, 128> make_table() {
    std::array<uint8_t, 128> table{};
    for (int c = 0; c < 128; ++c) {
        // The loop stops at form_urlencoded, so that must stay the last enumerator. Its eight
        // sets, values 0 to 7, fill the eight bits of a uint8_t exactly.
        for (int s = 0; s <= static_cast<int>(EncodeSet::form_urlencoded); ++s) {
            if (defined_in_set(static_cast<unsigned char>(c), static_cast<EncodeSet>(s))) {
                // For example, the space (0x20) is outside c0_control but inside fragment and
                // every later set, so its entry is 0xFE.
                table[c] |= static_cast<uint8_t>(1u << s);
            }
        }
    }
    return table;
}

constexpr std::array<uint8_t, 128> kEncodeTable = make_table();

// percent_decode reads a negative value as "not a hex digit".
constexpr int hex_value(char c) { return platform::hex_digit_value(c); }

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
    // The table covers only ASCII, so higher bytes are answered here before any lookup.
    if (byte >= 0x80)
        return true;
    return (kEncodeTable[byte] >> static_cast<int>(set)) & 1u;
}

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (in_encode_set(byte, set)) {
            out += '%';
            // For example, byte 0xC3 is written as "%C3": first the high nibble, then the low one.
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    // Reserves the input length. Encoding can still make the output up to three times longer.
    out.reserve(text.size());
    percent_encode_append(out, text, set);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The '%' must be followed by two more characters that are both hex digits. "%41" becomes
        // 'A', while "%4" at the end or "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                // Skips the two digits. The loop's increment then moves past the last of them.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace platform::url
