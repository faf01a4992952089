/*
 * Reads and writes IPv4 hosts. ends_in_a_number decides whether a mapped domain must be read as
 * IPv4, parse_ipv4 then turns it into a 32-bit address, and serialize_ipv4 writes that back as
 * four decimal parts. Both readers split the host with split_on_dots and read each part with
 * parse_number.
 */
#include "url/ipv4.hpp"

#include <optional>
#include <vector>

namespace platform::url {

namespace {

// Empty parts are kept: "1..2." gives "1", "", "2", "". Even an empty text yields one part, so
// back() always exists for the callers.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The standard's IPv4 number parser. Values that do not fit 64 bits saturate: they are out
// of range for any part anyway.
std::optional<uint64_t> parse_number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    unsigned radix = 10;
    // The prefix picks the radix: "0x1F" is 31, "017" is 15, and a lone "0" stays decimal.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    // A bare prefix such as "0x" or "0" followed by nothing reads as zero.
    if (text.empty())
        return 0;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix)
            return std::nullopt;
        // Saturates rather than wrapping, so an overlong part still fails the range checks later.
        if (value > (UINT64_MAX - digit) / radix) {
            value = UINT64_MAX;
        } else {
            value = value * radix + digit;
        }
    }
    return value;
}

}  // namespace

bool ends_in_a_number(std::string_view host) {
    auto parts = split_on_dots(host);
    // One trailing dot is ignored. A host that is only empty, such as "", is not a number.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // A run of digits counts as a number even when it is too big; parse_ipv4 then refuses it
    // instead of treating the host as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_number(last).has_value();
}

Result<uint32_t> parse_ipv4(std::string_view host) {
    auto parts = split_on_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail("IPv4 address with more than four parts");
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_number(part);
        if (!number)
            return fail("IPv4 address part is not a number");
        numbers.push_back(*number);
    }
    // Every part except the last must fit one byte.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return fail("IPv4 address part out of range");
    }
    // The last part fills the bytes left over: with two parts the limit is 1 << 24, and "127.1"
    // becomes (127 << 24) + 1, that is 127.0.0.1.
    const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return fail("IPv4 address out of range");
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<uint32_t>(address);
}

// Writes the most significant byte first.
std::string serialize_ipv4(uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0)
            out += '.';
    }
    return out;
}

}  // namespace platform::url
