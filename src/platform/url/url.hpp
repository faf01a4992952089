// A parsed URL, read and written by the rules of the WHATWG URL Standard, so that this
// program and the web engine agree on what every URL means: which scheme, which host, which
// origin. Any thread may use it; a Url is a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace platform::url {

struct UrlRecord;

// Every component as a view into a Url's serialization, for code that reads them often; the
// views live as long as the Url is neither changed nor destroyed. Absent query and fragment
// are empty, as in a URL pattern's input.
struct UrlComponentViews {
    std::string_view scheme;
    std::string_view username;
    std::string_view password;
    std::string_view hostname;
    std::optional<uint16_t> port;
    std::string_view pathname;
    std::string_view query;
    std::string_view fragment;
};

class Url {
public:
    // Parses `input` (UTF-8) against the optional `base`. Invalid input gives a failure with a
    // short reason. Invalid UTF-8 sequences are read as U+FFFD, as a web page's string would be.
    static platform::Result<Url> parse(std::string_view input, const Url* base = nullptr);
    // The same with the base given as text; a base that does not parse is a failure.
    static platform::Result<Url> parse(std::string_view input, std::string_view base);
    // Whether `input` parses; cheaper to read at a call site than parse().has_value().
    static bool can_parse(std::string_view input, const Url* base = nullptr);

    // The serialization.
    const std::string& href() const { return m_href; }
    // The ASCII serialization of the origin; "null" for an opaque origin.
    std::string origin() const;
    // The scheme followed by ":", as in "https:".
    std::string protocol() const;
    // The scheme in lower case, without the colon.
    std::string_view scheme() const { return std::string_view(m_href).substr(0, m_scheme_end); }
    std::string username() const;
    std::string password() const;
    // Host and port, "" when there is no host.
    std::string host() const;
    std::string hostname() const;
    // The port in decimal; "" when absent or the scheme's default (which the parser drops).
    std::string port() const;
    std::optional<uint16_t> port_number() const { return m_port; }
    std::string pathname() const;
    // "?" and the query, or "" when the query is absent or empty.
    std::string search() const;
    // "#" and the fragment, or "" when the fragment is absent or empty.
    std::string hash() const;

    bool has_host() const { return m_host_start != npos; }
    // The query and the fragment without their leading "?" and "#"; nullopt when absent.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    bool has_opaque_path() const { return m_has_opaque_path; }
    bool is_special() const;
    UrlComponentViews component_views() const;
    // The href without the fragment and its "#".
    std::string_view href_without_fragment() const;

    // Setters with the standard's semantics: a value that the rules refuse leaves the URL
    // unchanged. set_href is the exception: it reports a value that does not parse.
    platform::Result<void> set_href(std::string_view value);
    void set_protocol(std::string_view value);
    void set_username(std::string_view value);
    void set_password(std::string_view value);
    void set_host(std::string_view value);
    void set_hostname(std::string_view value);
    void set_port(std::string_view value);
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);
    void set_hash(std::string_view value);

    // The standard's URL record, and a Url made from one; used by the parser and the setters.
    UrlRecord to_record() const;
    static Url from_record(const UrlRecord& record);

    friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

private:
    static constexpr uint32_t npos = UINT32_MAX;

    Url() = default;
    std::string_view slice(uint32_t begin, uint32_t end) const {
        return std::string_view(m_href).substr(begin, end - begin);
    }
    uint32_t path_end() const;

    // The serialization and where each component sits in it, so that a copy is one string and
    // every getter a substring.
    std::string m_href;
    uint32_t m_scheme_end = 0;         // the ":" after the scheme
    uint32_t m_username_start = npos;  // after "//"; npos when there is no host
    uint32_t m_username_end = npos;
    uint32_t m_password_start = npos;  // after ":"; == m_password_end when there is none
    uint32_t m_password_end = npos;
    uint32_t m_host_start = npos;  // npos when there is no host
    uint32_t m_host_end = npos;
    uint32_t m_pathname_start = 0;
    uint32_t m_search_start = npos;  // the "?"; npos when there is no query
    uint32_t m_hash_start = npos;    // the "#"; npos when there is no fragment
    std::optional<uint16_t> m_port;
    bool m_has_opaque_path = false;
};

}  // namespace platform::url
