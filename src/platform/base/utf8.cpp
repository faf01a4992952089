/*
 * Validates and repairs UTF-8 with one decoder, valid_sequence_length. It checks the sequence at a
 * position against the allowed byte ranges and, on failure, reports how many bytes form the
 * maximal subpart. is_valid_utf8 stops at the first failure. repair_utf8 first asks whether any
 * change is needed and returns a plain copy if not; otherwise it rebuilds the string, emitting one
 * replacement character per bad subpart and, when asked, per NUL.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 when the bytes there do not start one;
// `invalid_length` is then the length of the maximal subpart to replace. The bounds on the
// second byte keep out overlong forms, surrogates and values past U+10FFFF.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos,
                                  std::size_t& invalid_length) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    invalid_length = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs A0..BF next, so an overlong E0 80..9F fails at the second byte; ED caps it at
        // 9F, excluding surrogates.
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
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size())
            return 0;
        const std::uint8_t next = byte(pos + i);
        if (next < low || next > high)
            return 0;
        low = 0x80;
        high = 0xBF;
        // Each accepted continuation byte extends the subpart: for E2 82 41, E2 82 is replaced as
        // one unit and 41 is then read on its own.
        invalid_length = i + 1;
    }
    return length;
}

bool needs_repair(std::string_view bytes, NulByte nul) {
    if (nul == NulByte::replaced && bytes.find('\0') != std::string_view::npos)
        return true;
    return !is_valid_utf8(bytes);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t invalid_length = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, pos, invalid_length);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string repair_utf8(std::string_view bytes, NulByte nul) {
    if (!needs_repair(bytes, nul))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t invalid_length = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = valid_sequence_length(bytes, pos, invalid_length);
        if (length == 0) {
            out += kReplacement;
            // invalid_length is at least one, so the loop always advances.
            pos += invalid_length;
        } else if (bytes[pos] == '\0' && nul == NulByte::replaced) {
            out += kReplacement;
            pos += 1;
        } else {
            out.append(bytes, pos, length);
            pos += length;
        }
    }
    return out;
}

}  // namespace platform
