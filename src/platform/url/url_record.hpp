// The URL record of the standard and its basic parser. Url keeps only the serialization;
// this record is the working form that parsing and the setters operate on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::url {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    // Serialized host: a domain, "[" IPv6 "]", dotted IPv4, an opaque host or "" (the empty
    // host). nullopt is the null host.
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    bool has_opaque_path = false;
    std::string opaque_path;
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
    bool cannot_have_credentials_or_port() const {
        return !host || host->empty() || scheme == "file";
    }
    std::string serialize_path() const;
    std::string serialize() const;
    // Removes the last path segment, keeping a file URL's drive letter.
    void shorten_path();
};

// The states a setter may start the parser in.
enum class ParseState {
    none,
    scheme_start,
    authority,
    host,
    hostname,
    port,
    path_start,
    opaque_path,
    query,
    fragment,
};

// The standard's default port of a special scheme, nullopt for "file" and other schemes.
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The basic URL parser. Without a state override it parses `input` against `base` into a new
// record. With one it changes `url` in place, as the setters need. As in the standard, a
// refusal can come after part of the value was taken: the host setter given "example.com:"
// sets the host and then refuses the empty port.
platform::Result<UrlRecord> parse_url_record(std::string_view input, const UrlRecord* base);
platform::Result<void> parse_into(std::string_view input, UrlRecord& url,
                                  ParseState state_override);

}  // namespace platform::url
