/*
 * Parses the text between the brackets of an IPv6 host into eight 16-bit pieces, and writes such
 * an address back in compressed form. parse_ipv6 walks the input with one pointer, filling pieces
 * in order. It records the piece index where "::" stood, then moves the pieces written after it to
 * the end. serialize_ipv6 picks the first longest run of at least two zero pieces to replace with
 * "::" and writes the rest as lower-case hex without leading zeros.
 */
#include "url/ipv6.hpp"
#include "base/hex.hpp"

#include <optional>

namespace platform::url {

namespace {

constexpr int hex_digit(char c) { return platform::hex_digit_value(c); }

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The standard's algorithm, step for step: pieces of up to four hex digits, one "::"
// compression, and an optional dotted IPv4 tail filling the last two pieces.
Result<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    size_t piece_index = 0;
    std::optional<size_t> compress;
    size_t pointer = 0;
    // Gives '\0' past the end, which matches no colon, dot or digit test.
    auto at = [&](size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
    const size_t end = input.size();

    // A leading colon must be half of "::". Later "::" pairs are found at the loop's colon check,
    // after the first colon was consumed behind a piece.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return fail("IPv6 address starts with a single colon");
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (pointer < end) {
        if (piece_index == 8)
            return fail("IPv6 address with too many pieces");
        // A colon at the start of a piece means the previous colon was already consumed, so this
        // is a "::".
        if (at(pointer) == ':') {
            if (compress)
                return fail("IPv6 address with more than one \"::\"");
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        // At most four digits are read. In "12345" the fifth digit is then refused as an invalid
        // character.
        while (length < 4 && pointer < end && hex_digit(at(pointer)) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit(at(pointer)));
            ++pointer;
            ++length;
        }
        // A dot shows the digits just read were decimal. The pointer rewinds over them to reread
        // them as the IPv4 tail, which needs two pieces and so cannot start after piece 6.
        if (pointer < end && at(pointer) == '.') {
            if (length == 0)
                return fail("IPv4 part of an IPv6 address is empty");
            pointer -= length;
            if (piece_index > 6)
                return fail("IPv4 part of an IPv6 address comes too late");
            size_t numbers_seen = 0;
            while (pointer < end) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return fail("IPv4 part of an IPv6 address is malformed");
                    }
                }
                if (pointer >= end || !is_digit(at(pointer))) {
                    return fail("IPv4 part of an IPv6 address is malformed");
                }
                while (pointer < end && is_digit(at(pointer))) {
                    const unsigned number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail("IPv4 part of an IPv6 address has a leading zero");
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255)
                        return fail("IPv4 part of an IPv6 address is too big");
                    ++pointer;
                }
                // Two numbers fill one piece: "192.168" gives 0xC0A8.
                address[piece_index] =
                    static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return fail("IPv4 part of an IPv6 address is too short");
            break;
        }
        if (pointer < end && at(pointer) == ':') {
            ++pointer;
            if (pointer >= end)
                return fail("IPv6 address ends with a colon");
        } else if (pointer < end) {
            return fail("IPv6 address holds an invalid character");
        }
        // A piece ended by a colon or by the end of input is stored here.
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces written after "::" to the end. For "1::2", compress is 1 and piece_index is
    // 2, so address[7] swaps with address[1], giving 1:0:0:0:0:0:0:2.
    if (compress) {
        size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail("IPv6 address is too short");
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of zero pieces, if longer than one.
    size_t best_start = 8;
    // Starting at 1 with a strict comparison, only runs of two or more zeros compress, and the
    // first of equal runs wins. For 1:0:0:2:0:0:0:3 the run at index 4 is chosen.
    size_t best_length = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Set at the compressed run, so the zeros of that run are skipped. It is cleared at the first
    // non-zero piece, so only that run is affected.
    bool ignore0 = false;
    for (size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (i == best_start) {
            // A single ":" suffices after a piece, because that piece already wrote its own
            // trailing colon: 1:0:0:0:0:0:0:0 gives "1::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Leading zero digits are dropped, but the last digit is always written, so a zero
            // piece prints "0".
            if (digit != 0 || started || shift == 0) {
                out += hex[digit];
                started = true;
            }
        }
        // No colon is written after the eighth piece.
        if (i != 7)
            out += ':';
    }
    return out;
}

}  // namespace platform::url
