#include "service_url.hpp"

#include <algorithm>
#include <cctype>

namespace generator {

namespace {

// Digits and dots pass here, so IPv4 addresses are accepted through the host-name branch too.
bool is_host_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool is_ipv6_char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

}  // namespace

platform::Result<ServiceUrl> parse_service_url(std::string_view text) {
    const auto refuse = [&](std::string_view why) {
        return platform::fail("the service URL \"" + std::string(text) + "\" " + std::string(why) +
                              " (expected https:// followed by a host and maybe a port)");
    };
    constexpr std::string_view scheme = "https://";
    if (!text.starts_with(scheme)) {
        return refuse("does not begin with https://");
    }
    std::string_view rest = text.substr(scheme.size());
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }

    std::string_view host;
    std::string_view after_host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        // A close at position 1 means the empty "[]".
        if (close == std::string_view::npos || close == 1) {
            return refuse("has an unfinished IPv6 address");
        }
        host = rest.substr(0, close + 1);
        if (!std::all_of(host.begin() + 1, host.end() - 1, is_ipv6_char)) {
            return refuse("has an invalid IPv6 address");
        }
        after_host = rest.substr(close + 1);
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        after_host = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_name_char) ||
            host.front() == '.' || host.front() == '-') {
            return refuse("has no valid host name");
        }
    }
    if (!after_host.empty()) {
        // The length is capped at five digits before std::stoul, so the conversion cannot
        // overflow; "65536" passes the digit test and is refused by the range test.
        const std::string_view port = after_host.substr(1);
        if (after_host.front() != ':' || port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            std::stoul(std::string(port)) > 65535) {
            return refuse("has something other than a port after the host");
        }
    }

    ServiceUrl url;
    url.host = std::string(host);
    std::transform(url.host.begin(), url.host.end(), url.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    url.origin = std::string(scheme) + url.host + std::string(after_host);
    return url;
}

}  // namespace generator
