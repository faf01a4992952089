#include "url/url_pattern_canonicalize.hpp"

#include "url/percent_encoding.hpp"
#include "url/url_record.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

// The standard's dummy URL: components are parsed as parts of an https URL.
UrlRecord dummy_url() {
    UrlRecord url;
    url.scheme = "https";
    url.host = "dummy.invalid";
    url.path = {""};
    return url;
}

Result<std::string> refused(std::string_view component, std::string_view value) {
    return fail("invalid " + std::string(component) + " \"" + std::string(value) +
                "\" in URL pattern");
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty())
        return std::string();
    auto parsed = parse_url_record(std::string(value) + "://dummy.invalid/", nullptr);
    if (!parsed)
        return refused("protocol", value);
    return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
    return percent_encode(repair_utf8(value, NulByte::kept), EncodeSet::userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
    return percent_encode(repair_utf8(value, NulByte::kept), EncodeSet::userinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
    if (value.empty())
        return std::string();
    UrlRecord url = dummy_url();
    if (!parse_into(value, url, ParseState::hostname))
        return refused("hostname", value);
    return url.host.value_or("");
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':')
            return refused("IPv6 hostname", value);
        result += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return result;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
    if (value.empty())
        return std::string();
    // A bare record, not the https dummy: without a protocol no port is anyone's default,
    // so "443" stays "443".
    UrlRecord url;
    url.host = "dummy.invalid";
    if (protocol)
        url.scheme = std::string(*protocol);
    if (!parse_into(value, url, ParseState::port))
        return refused("port", value);
    return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty())
        return std::string();
    // A relative pattern path is read after "/-", so that "." and ".." at its start stay
    // what they are instead of being resolved against the root.
    const bool leading_slash = value.front() == '/';
    const std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
    UrlRecord url = dummy_url();
    url.path.clear();
    // From the path, opaque path, query and fragment states the parser only encodes: it never
    // refuses, so these four have no failure to pass on.
    (void)parse_into(modified, url, ParseState::path_start);
    std::string result = url.serialize_path();
    if (leading_slash)
        return result;
    // The "-" rides on the piece's first segment. A ".." that removes that segment ("a/..",
    // "./..", "a/../b") takes the "-" with it, and what is left is no longer the piece's
    // relative form (cutting two characters would drop text or fail), so it is refused.
    if (!result.starts_with("/-")) {
        return fail("invalid pathname \"" + std::string(value) +
                    "\" in URL pattern: \"..\" removes its first segment");
    }
    return result.substr(2);
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty())
        return std::string();
    UrlRecord url;
    url.has_opaque_path = true;
    (void)parse_into(value, url, ParseState::opaque_path);
    return url.opaque_path;
}

Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty())
        return std::string();
    UrlRecord url = dummy_url();
    url.query = "";
    (void)parse_into(value, url, ParseState::query);
    return url.query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty())
        return std::string();
    UrlRecord url = dummy_url();
    url.fragment = "";
    (void)parse_into(value, url, ParseState::fragment);
    return url.fragment.value_or("");
}

}  // namespace platform::url
