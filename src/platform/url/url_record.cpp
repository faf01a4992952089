/*
 * Holds the special-scheme table and the UrlRecord methods that query and serialize a record.
 * is_special_scheme and default_port scan the same table, so a scheme not in it is neither special
 * nor given a default port. serialize joins scheme, authority, path, query and fragment in that
 * order, taking the path from serialize_path.
 */
#include "url/url_record.hpp"

#include <array>

namespace platform::url {

namespace {

struct SpecialScheme {
    std::string_view name;
    std::optional<uint16_t> port;
};

// Names compare exactly, so "HTTP" is not found here. "file" is special but has no default port.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

bool is_normalized_windows_drive_letter(std::string_view segment) {
    return segment.size() == 2 &&
           ((segment[0] >= 'a' && segment[0] <= 'z') || (segment[0] >= 'A' && segment[0] <= 'Z')) &&
           segment[1] == ':';
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes) {
        if (special.name == scheme)
            return true;
    }
    return false;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes) {
        if (special.name == scheme)
            return special.port;
    }
    return std::nullopt;
}

bool UrlRecord::is_special() const {
    return is_special_scheme(scheme);
}

std::string UrlRecord::serialize_path() const {
    // An opaque path is emitted as it is. Otherwise segments {"a","b"} give "/a/b", and an empty
    // list gives "".
    if (has_opaque_path)
        return opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string UrlRecord::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // "user" with "pw" gives "user:pw@"; an empty password drops the colon.
        if (includes_credentials()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        // Without it, "web+demo:/.//not-a-host/" would serialize to text whose path reads
        // as a host.
        out += "/.";
    }
    out += serialize_path();
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

void UrlRecord::shorten_path() {
    // A file URL whose only segment is a drive letter such as "C:" keeps it. Otherwise the last
    // segment is dropped, and an empty path stays empty.
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
        return;
    }
    if (!path.empty())
        path.pop_back();
}

}  // namespace platform::url
