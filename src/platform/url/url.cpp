/*
 * Keeps a parsed URL as its serialization m_href plus 32-bit offsets marking where components
 * begin and end, so most getters are slices of that one string. parse runs parse_url_record, and
 * from_record then serializes the resulting UrlRecord while recording the offsets. to_record
 * rebuilds a record from those offsets. The component setters turn the URL into a record, change
 * it (often by running parse_into from a given state) and serialize it again, so offsets are
 * always recomputed rather than patched. Inputs longer than kMaxInputLength are refused.
 */
#include "url/url.hpp"

#include "url/percent_encoding.hpp"
#include "url/url_record.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

// Offsets are always taken with this, and kMaxInputLength keeps every serialization small enough
// to fit in 32 bits.
uint32_t size32(const std::string& text) {
    return static_cast<uint32_t>(text.size());
}

}  // namespace

namespace {

// Component offsets are 32 bits. Percent-encoding can make a serialization nine times as long
// as its input, and a relative URL adds its base; below this every result fits.
constexpr size_t kMaxInputLength = size_t{1} << 27;

}  // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
    if (input.size() > kMaxInputLength)
        return fail("URL too long");
    if (base) {
        // The base record has to outlive the call because the parser receives only a pointer to
        // it.
        const UrlRecord base_record = base->to_record();
        return from_record(TRY(parse_url_record(input, &base_record)));
    }
    return from_record(TRY(parse_url_record(input, nullptr)));
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
    // The base is parsed without a base of its own. If it fails, its message is carried inside
    // this error.
    auto base_url = parse(base);
    if (!base_url)
        return fail("invalid base URL: " + base_url.error().message);
    return parse(input, &*base_url);
}

// Parses fully and throws the result away.
bool Url::can_parse(std::string_view input, const Url* base) {
    return parse(input, base).has_value();
}

Url Url::from_record(const UrlRecord& record) {
    Url url;
    std::string& out = url.m_href;
    out.reserve(record.scheme.size() + 16 + record.host.value_or("").size() +
                record.opaque_path.size() + record.path.size() * 8);
    out = record.scheme;
    url.m_scheme_end = size32(out);
    out += ':';
    if (record.host) {
        out += "//";
        url.m_username_start = size32(out);
        out += record.username;
        url.m_username_end = size32(out);
        // With an empty password no ':' is written, and password_start equals username_end, which
        // gives an empty slice.
        if (!record.password.empty())
            out += ':';
        url.m_password_start = size32(out);
        out += record.password;
        url.m_password_end = size32(out);
        if (record.includes_credentials())
            out += '@';
        url.m_host_start = size32(out);
        out += *record.host;
        url.m_host_end = size32(out);
        // The port gets no offsets of its own; getters read it from m_port.
        if (record.port) {
            out += ':';
            out += std::to_string(*record.port);
        }
    } else if (!record.has_opaque_path && record.path.size() > 1 && record.path[0].empty()) {
        // Keeps a path that starts with "//" from reading as a host when parsed again.
        out += "/.";
    }
    // Set after any "/." so the pathname never includes it. For example, a hostless path ["", "x"]
    // serializes as "scheme:/.//x", with pathname "//x".
    url.m_pathname_start = size32(out);
    out += record.serialize_path();
    if (record.query) {
        // This points at the '?' itself, so query() slices from one past it. An href ending in "?"
        // therefore has an empty query that still counts as present.
        url.m_search_start = size32(out);
        out += '?';
        out += *record.query;
    }
    if (record.fragment) {
        url.m_hash_start = size32(out);
        out += '#';
        out += *record.fragment;
    }
    // Neither of these can be read back from the href, so they are stored beside it.
    url.m_port = record.port;
    url.m_has_opaque_path = record.has_opaque_path;
    return url;
}

UrlRecord Url::to_record() const {
    UrlRecord record;
    record.scheme = std::string(scheme());
    // Credentials, host and port are only restored when there is a host. Otherwise they stay at
    // the record's defaults.
    if (has_host()) {
        record.username = username();
        record.password = password();
        record.host = hostname();
        record.port = m_port;
    }
    record.has_opaque_path = m_has_opaque_path;
    const std::string_view path = slice(m_pathname_start, path_end());
    if (m_has_opaque_path) {
        // An opaque path is copied whole and never split.
        record.opaque_path = std::string(path);
    } else if (!path.empty()) {
        // A serialized list path is "/" before each segment; segments hold no "/".
        size_t start = 1;
        // For example, "/a//b" gives "a", "" and "b", and "/" gives a single empty segment.
        while (true) {
            const size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                record.path.emplace_back(path.substr(start));
                break;
            }
            record.path.emplace_back(path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    if (auto q = query())
        record.query = std::string(*q);
    if (auto f = fragment())
        record.fragment = std::string(*f);
    return record;
}

// The path ends at whichever comes first of the '?', the '#' and the end of the href.
uint32_t Url::path_end() const {
    if (m_search_start != npos)
        return m_search_start;
    if (m_hash_start != npos)
        return m_hash_start;
    return size32(m_href);
}

std::string Url::origin() const {
    const std::string_view s = scheme();
    if (s == "blob") {
        // A blob URL's origin is that of the URL in its path, when that is a web URL.
        auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
            return inner->origin();
        }
        return "null";
    }
    // These schemes have tuple origins. The port is added only when the URL kept one.
    if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
        std::string out(s);
        out += "://";
        out += hostname();
        if (m_port)
            out += ":" + std::to_string(*m_port);
        return out;
    }
    return "null";
}

std::string Url::protocol() const {
    return std::string(scheme()) + ":";
}

std::string Url::username() const {
    return has_host() ? std::string(slice(m_username_start, m_username_end)) : std::string();
}

std::string Url::password() const {
    return has_host() ? std::string(slice(m_password_start, m_password_end)) : std::string();
}

std::string Url::hostname() const {
    return has_host() ? std::string(slice(m_host_start, m_host_end)) : std::string();
}

// Unlike hostname, this includes ":port" when the URL kept a port.
std::string Url::host() const {
    if (!has_host())
        return {};
    std::string out(slice(m_host_start, m_host_end));
    if (m_port)
        out += ":" + std::to_string(*m_port);
    return out;
}

std::string Url::port() const {
    return m_port ? std::to_string(*m_port) : std::string();
}

std::string Url::pathname() const {
    return std::string(slice(m_pathname_start, path_end()));
}

// Leaves out the '?', and tells an absent query (nullopt) apart from an empty one.
std::optional<std::string_view> Url::query() const {
    if (m_search_start == npos)
        return std::nullopt;
    const uint32_t end = m_hash_start != npos ? m_hash_start : size32(m_href);
    return slice(m_search_start + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (m_hash_start == npos)
        return std::nullopt;
    return slice(m_hash_start + 1, size32(m_href));
}

// An absent query and an empty one both give "".
std::string Url::search() const {
    auto q = query();
    return q && !q->empty() ? "?" + std::string(*q) : std::string();
}

std::string Url::hash() const {
    auto f = fragment();
    return f && !f->empty() ? "#" + std::string(*f) : std::string();
}

// The views point into m_href, so they are valid only until this Url changes.
UrlComponentViews Url::component_views() const {
    UrlComponentViews views;
    views.scheme = scheme();
    if (has_host()) {
        views.username = slice(m_username_start, m_username_end);
        views.password = slice(m_password_start, m_password_end);
        views.hostname = slice(m_host_start, m_host_end);
    }
    views.port = m_port;
    views.pathname = slice(m_pathname_start, path_end());
    // Here an absent query or fragment reads the same as an empty one.
    views.query = query().value_or(std::string_view());
    views.fragment = fragment().value_or(std::string_view());
    return views;
}

bool Url::is_special() const {
    return is_special_scheme(scheme());
}

std::string_view Url::href_without_fragment() const {
    return m_hash_start == npos ? std::string_view(m_href) : slice(0, m_hash_start);
}

Result<void> Url::set_href(std::string_view value) {
    *this = TRY(parse(value));
    return {};
}

namespace {

// Runs the parser from `state` on a copy of the record; refusals are ignored, as the
// standard's setters ignore them.
void reparse(Url& url, std::string_view value, ParseState state) {
    // Works on a copy of the record and always serializes it again, whether or not the parser
    // accepted the value.
    UrlRecord record = url.to_record();
    (void)parse_into(value, record, state);
    url = Url::from_record(record);
}

// Once the query and fragment are gone, trailing spaces of an opaque path would be stripped
// by the next parse; strip them now so that the serialization parses back to itself.
void strip_trailing_spaces_from_opaque_path(UrlRecord& record) {
    // Runs only for an opaque path with neither a query nor a fragment left after it.
    if (!record.has_opaque_path || record.fragment || record.query)
        return;
    while (!record.opaque_path.empty() && record.opaque_path.back() == ' ') {
        record.opaque_path.pop_back();
    }
}

}  // namespace

void Url::set_protocol(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    // The ':' ends the scheme for the scheme-start state. For example, "http" is parsed as
    // "http:".
    reparse(*this, std::string(value) + ":", ParseState::scheme_start);
}

void Url::set_username(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    UrlRecord record = to_record();
    if (record.cannot_have_credentials_or_port())
        return;
    // For example, '@' is in the userinfo set, so it is stored as "%40".
    record.username = percent_encode(repair_utf8(value, NulByte::kept), EncodeSet::userinfo);
    *this = from_record(record);
}

void Url::set_password(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    UrlRecord record = to_record();
    if (record.cannot_have_credentials_or_port())
        return;
    record.password = percent_encode(repair_utf8(value, NulByte::kept), EncodeSet::userinfo);
    *this = from_record(record);
}

void Url::set_host(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    // A URL with an opaque path has no host, so the value is ignored.
    if (m_has_opaque_path)
        return;
    reparse(*this, value, ParseState::host);
}

void Url::set_hostname(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    if (m_has_opaque_path)
        return;
    reparse(*this, value, ParseState::hostname);
}

void Url::set_port(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    UrlRecord record = to_record();
    if (record.cannot_have_credentials_or_port())
        return;
    // An empty value removes the port rather than being parsed.
    if (value.empty()) {
        record.port.reset();
    } else {
        // A port that is not a number leaves the record as it was, as the standard's setter
        // does.
        (void)parse_into(value, record, ParseState::port);
    }
    *this = from_record(record);
}

void Url::set_pathname(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    if (m_has_opaque_path)
        return;
    UrlRecord record = to_record();
    // The path is cleared so that only the new value's segments remain.
    record.path.clear();
    // From the path, query and fragment states the parser only encodes: it never refuses.
    (void)parse_into(value, record, ParseState::path_start);
    *this = from_record(record);
}

void Url::set_search(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    UrlRecord record = to_record();
    if (value.empty()) {
        record.query.reset();
        strip_trailing_spaces_from_opaque_path(record);
    } else {
        if (value.front() == '?')
            value.remove_prefix(1);
        // The query is made present and empty before parsing, which the query state fills.
        record.query = "";
        (void)parse_into(value, record, ParseState::query);
    }
    *this = from_record(record);
}

void Url::set_hash(std::string_view value) {
    if (value.size() > kMaxInputLength)
        return;
    UrlRecord record = to_record();
    // An empty value removes the fragment entirely rather than leaving a bare "#".
    if (value.empty()) {
        record.fragment.reset();
        strip_trailing_spaces_from_opaque_path(record);
    } else {
        if (value.front() == '#')
            value.remove_prefix(1);
        // As with the query, the fragment is made present and empty first, and the fragment state
        // then fills it.
        record.fragment = "";
        (void)parse_into(value, record, ParseState::fragment);
    }
    *this = from_record(record);
}

}  // namespace platform::url
