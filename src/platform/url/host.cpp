#include "url/host.hpp"

#include "url/idna.hpp"
#include "url/ipv4.hpp"
#include "url/ipv6.hpp"
#include "url/percent_encoding.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return fail("opaque host holds a forbidden character");
        }
    }
    return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

Result<std::string> parse_host(std::string_view input, HostKind kind) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']')
            return fail("IPv6 host without closing bracket");
        const Ipv6Address address = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
        return "[" + serialize_ipv6(address) + "]";
    }
    if (kind == HostKind::opaque)
        return parse_opaque_host(input);

    // Percent escapes are decoded before the domain is mapped, so "%41" is the letter "a";
    // decoded bytes that are not UTF-8 read as U+FFFD, which the mapping then refuses.
    const std::string domain = repair_utf8(percent_decode(input), NulByte::kept);
    // A NUL, written raw or as "%00", is refused before anything maps the domain: a library
    // that read the label as a C string would otherwise cut the host short at it, and the
    // shortened host could match a grant that the real one does not.
    if (domain.find('\0') != std::string::npos)
        return fail("host holds a NUL character");
    std::string ascii = TRY(domain_to_ascii(domain));
    for (char c : ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return fail("host holds a forbidden character");
        }
    }
    if (ends_in_a_number(ascii)) {
        const uint32_t address = TRY(parse_ipv4(ascii));
        return serialize_ipv4(address);
    }
    return ascii;
}

}  // namespace platform::url
