// The basic URL parser of the URL Standard: one method per state of its state machine, run
// over the bytes of the UTF-8 input. Every byte of a non-ASCII code point is percent-encoded
// wherever the standard encodes that code point, so working on bytes gives the same result.
#include <cstddef>

#include "url/host.hpp"
#include "url/percent_encoding.hpp"
#include "url/url_record.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

// The parser's internal states. Hostname has no handler of its own: dispatch() sends it to host(),
// which tells the two apart by m_override, so the hostname state is reached only as a setter's
// starting state.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    hostname,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// What one step of the machine asks for.
enum class Step { next, done, failure };

// c() returns this before the start and past the end of the input. Real bytes are read as unsigned
// char (0 to 255), so it never equals one.
constexpr int kEof = -1;

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
// Only 'A' to 'Z' are lowered. Every other byte passes through unchanged, including each byte of a
// multi-byte UTF-8 sequence.
char to_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The whole text must be exactly two bytes, a letter then ":" or "|". So "C|" qualifies, but "C:x"
// does not.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// Tests the start of a longer text. "C:", "C:/x" and "C:?q" qualify; "C:x" does not, because the
// third byte must end the segment.
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    if (text.size() == 2)
        return true;
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Case-insensitive only for ASCII letters, which is all the "%2e" comparisons below need.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i]))
            return false;
    }
    return true;
}

// Segments arrive here already percent-encoded, so an input "%2E" is still the three bytes "%2E"
// and matches case-insensitively.
bool is_single_dot(std::string_view segment) {
    return segment == "." || iequals(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || iequals(segment, ".%2e") || iequals(segment, "%2e.") ||
           iequals(segment, "%2e%2e");
}

// Both none and scheme_start start at scheme_start. Every other case is a state a setter can begin
// from.
State from_public(ParseState state) {
    switch (state) {
        case ParseState::authority:
            return State::authority;
        case ParseState::host:
            return State::host;
        case ParseState::hostname:
            return State::hostname;
        case ParseState::port:
            return State::port;
        case ParseState::path_start:
            return State::path_start;
        case ParseState::opaque_path:
            return State::opaque_path;
        case ParseState::query:
            return State::query;
        case ParseState::fragment:
            return State::fragment;
        case ParseState::scheme_start:
        case ParseState::none:
            return State::scheme_start;
    }
    return State::scheme_start;
}

// Walks m_input byte by byte with m_pointer and writes into the caller's record m_url. m_buffer
// holds whatever the active state is collecting, and a state usually clears it when handing over.
// A state that wants the next state to see the same byte decrements m_pointer, because run()
// increments it after every step.
class Parser {
public:
    // The base may be null. relative() and relative_slash() read it unchecked; they are reached
    // only through no_scheme, which requires a base, or through special_relative_or_authority,
    // which scheme_end enters only when a base is set.
    Parser(std::string input, UrlRecord& url, const UrlRecord* base, ParseState state_override)
        : m_input(std::move(input)),
          m_url(url),
          m_base(base),
          m_override(state_override),
          m_state(from_public(state_override)) {}

    // The end position is dispatched too, with c() giving kEof, so each state can flush its
    // buffer. A state that decrements the pointer there hands the kEof on to the next state. The
    // loop returns only when a step ends at or past the end, or when a state returns done, which
    // setters use to stop after their component. Empty input is dispatched exactly once.
    Result<void> run() {
        while (true) {
            const Step step = dispatch();
            if (step == Step::failure)
                return fail(m_reason);
            if (step == Step::done)
                return {};
            if (m_pointer >= static_cast<ptrdiff_t>(m_input.size()))
                return {};
            ++m_pointer;
        }
    }

private:
    // m_pointer is -1 after scheme() restarts, and equals the size at the end; both read as kEof.
    int c() const {
        if (m_pointer < 0 || m_pointer >= static_cast<ptrdiff_t>(m_input.size()))
            return kEof;
        return static_cast<unsigned char>(m_input[static_cast<size_t>(m_pointer)]);
    }
    // The input after the current code point.
    std::string_view remaining() const {
        // At the last byte or at the end, next reaches the size and the view is empty.
        const size_t next = static_cast<size_t>(m_pointer + 1);
        return next >= m_input.size() ? std::string_view() : std::string_view(m_input).substr(next);
    }
    // The input from the current code point on.
    std::string_view rest() const {
        // A pointer of -1 converts to the largest size_t, so it also yields an empty view.
        const auto at = static_cast<size_t>(m_pointer);
        return at >= m_input.size() ? std::string_view() : std::string_view(m_input).substr(at);
    }
    bool overridden() const { return m_override != ParseState::none; }
    bool special() const { return m_url.is_special(); }
    // EOF, "/", "?", "#", and "\" in special URLs: where the authority and host end.
    bool at_authority_end() const {
        const int ch = c();
        return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
    }
    // Stores the reason for run() to return with the failure.
    Step failure(std::string reason) {
        m_reason = std::move(reason);
        return Step::failure;
    }

    // A value outside the enumerators falls through to the failure after the switch.
    Step dispatch() {
        switch (m_state) {
            case State::scheme_start:
                return scheme_start();
            case State::scheme:
                return scheme();
            case State::no_scheme:
                return no_scheme();
            case State::special_relative_or_authority:
                return special_relative_or_authority();
            case State::path_or_authority:
                return path_or_authority();
            case State::relative:
                return relative();
            case State::relative_slash:
                return relative_slash();
            case State::special_authority_slashes:
                return special_authority_slashes();
            case State::special_authority_ignore_slashes:
                return special_authority_ignore_slashes();
            case State::authority:
                return authority();
            case State::host:
            case State::hostname:
                return host();
            case State::port:
                return port();
            case State::file:
                return file();
            case State::file_slash:
                return file_slash();
            case State::file_host:
                return file_host();
            case State::path_start:
                return path_start();
            case State::path:
                return path();
            case State::opaque_path:
                return opaque_path();
            case State::query:
                return query();
            case State::fragment:
                return fragment();
        }
        return failure("unknown parser state");
    }

    // A leading non-letter, as in "/x" or "1a:", is reread at the same byte in no_scheme. A
    // setter's value must start with a letter.
    Step scheme_start() {
        if (is_alpha(c())) {
            m_buffer += to_lower(c());
            m_state = State::scheme;
        } else if (!overridden()) {
            m_state = State::no_scheme;
            --m_pointer;
        } else {
            return failure("scheme must start with a letter");
        }
        return Step::next;
    }

    // When a non-scheme byte comes before ":", the collected text was not a scheme. For "foo/bar",
    // "foo" is dropped and the pointer set to -1, so run()'s increment rereads the whole input
    // from byte 0 in no_scheme.
    Step scheme() {
        const int ch = c();
        if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
            m_buffer += to_lower(ch);
            return Step::next;
        }
        if (ch == ':')
            return scheme_end();
        if (overridden())
            return failure("scheme holds an invalid character");
        m_buffer.clear();
        m_state = State::no_scheme;
        m_pointer = -1;
        return Step::next;
    }

    Step scheme_end() {
        if (overridden()) {
            // A setter may not move a URL between special and non-special schemes, nor give
            // a URL with credentials, a port or an empty host the scheme "file".
            if (special() != is_special_scheme(m_buffer))
                return Step::done;
            if ((m_url.includes_credentials() || m_url.port) && m_buffer == "file") {
                return Step::done;
            }
            if (m_url.scheme == "file" && m_url.host && m_url.host->empty())
                return Step::done;
        }
        m_url.scheme = m_buffer;
        if (overridden()) {
            if (m_url.port && m_url.port == default_port(m_url.scheme))
                m_url.port.reset();
            return Step::done;
        }
        m_buffer.clear();
        if (m_url.scheme == "file") {
            m_state = State::file;
        } else if (special() && m_base && m_base->scheme == m_url.scheme) {
            m_state = State::special_relative_or_authority;
        } else if (special()) {
            m_state = State::special_authority_slashes;
        } else if (!remaining().empty() && remaining().front() == '/') {
            m_state = State::path_or_authority;
            ++m_pointer;
        } else {
            m_url.has_opaque_path = true;
            m_url.opaque_path.clear();
            m_state = State::opaque_path;
        }
        return Step::next;
    }

    Step no_scheme() {
        // Against a base with an opaque path, only a fragment-only input such as "#top" against
        // "mailto:a" resolves. It copies the base's path and query and starts a new fragment.
        if (!m_base || (m_base->has_opaque_path && c() != '#')) {
            return failure(m_base ? "relative URL against a base that cannot have one"
                                  : "relative URL without a base");
        }
        if (m_base->has_opaque_path && c() == '#') {
            m_url.scheme = m_base->scheme;
            m_url.has_opaque_path = true;
            m_url.opaque_path = m_base->opaque_path;
            m_url.query = m_base->query;
            m_url.fragment = "";
            m_state = State::fragment;
        } else if (m_base->scheme != "file") {
            m_state = State::relative;
            --m_pointer;
        } else {
            m_state = State::file;
            --m_pointer;
        }
        return Step::next;
    }

    Step special_relative_or_authority() {
        if (c() == '/' && !remaining().empty() && remaining().front() == '/') {
            m_state = State::special_authority_ignore_slashes;
            ++m_pointer;
        } else {
            m_state = State::relative;
            --m_pointer;
        }
        return Step::next;
    }

    Step path_or_authority() {
        if (c() == '/') {
            m_state = State::authority;
        } else {
            m_state = State::path;
            --m_pointer;
        }
        return Step::next;
    }

    // The authority is copied as one unit: a relative reference either takes all of the base's
    // credentials, host and port, or supplies its own.
    void copy_authority_from_base() {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.port = m_base->port;
    }

    Step relative() {
        m_url.scheme = m_base->scheme;
        const int ch = c();
        if (ch == '/' || (special() && ch == '\\')) {
            m_state = State::relative_slash;
            return Step::next;
        }
        copy_authority_from_base();
        m_url.path = m_base->path;
        m_url.query = m_base->query;
        if (ch == '?') {
            m_url.query = "";
            m_state = State::query;
        } else if (ch == '#') {
            m_url.fragment = "";
            m_state = State::fragment;
        } else if (ch != kEof) {
            m_url.query.reset();
            m_url.shorten_path();
            m_state = State::path;
            --m_pointer;
        }
        return Step::next;
    }

    // A second slash starts a new authority: "//h/p" gets host h. Otherwise "/p" keeps the base
    // authority, and path() begins with an empty path rather than the base's.
    Step relative_slash() {
        const int ch = c();
        if (special() && (ch == '/' || ch == '\\')) {
            m_state = State::special_authority_ignore_slashes;
        } else if (ch == '/') {
            m_state = State::authority;
        } else {
            copy_authority_from_base();
            m_state = State::path;
            --m_pointer;
        }
        return Step::next;
    }

    // Tolerates missing slashes after a special scheme: "http:h" and "http:/h" both reach the
    // authority. The ignore state then skips any run of "/" and "\".
    Step special_authority_slashes() {
        if (c() == '/' && !remaining().empty() && remaining().front() == '/') {
            ++m_pointer;
        } else {
            --m_pointer;
        }
        m_state = State::special_authority_ignore_slashes;
        return Step::next;
    }

    Step special_authority_ignore_slashes() {
        if (c() != '/' && c() != '\\') {
            m_state = State::authority;
            --m_pointer;
        }
        return Step::next;
    }

    // Collects up to each "@" before the authority ends; the text before an "@" becomes userinfo.
    // Bytes before the first ":" go to the username and the rest to the password, each
    // percent-encoded. Later "@"s join the userinfo prefixed as "%40", so in "a:b@c@h" the "c"
    // part follows "b" in the password.
    Step authority() {
        if (c() == '@') {
            if (m_at_sign_seen)
                m_buffer = "%40" + m_buffer;
            m_at_sign_seen = true;
            for (char byte : m_buffer) {
                if (byte == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                std::string& target = m_password_token_seen ? m_url.password : m_url.username;
                percent_encode_append(target, std::string_view(&byte, 1), EncodeSet::userinfo);
            }
            m_buffer.clear();
        } else if (at_authority_end()) {
            if (m_at_sign_seen && m_buffer.empty())
                return failure("credentials without a host");
            m_pointer -= static_cast<ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::host;
        } else {
            m_buffer += static_cast<char>(c());
        }
        return Step::next;
    }

    Step host() {
        // A setter on a file URL hands the host to file_host, moving back one byte so it reads the
        // first byte.
        if (overridden() && m_url.scheme == "file") {
            --m_pointer;
            m_state = State::file_host;
            return Step::next;
        }
        const int ch = c();
        if (ch == ':' && !m_inside_brackets) {
            if (m_buffer.empty())
                return failure("empty host");
            if (m_override == ParseState::hostname)
                return failure("port given to the hostname");
            auto parsed = parse_host(m_buffer, special() ? HostKind::special : HostKind::opaque);
            if (!parsed)
                return failure(parsed.error().message);
            m_url.host = std::move(*parsed);
            m_buffer.clear();
            m_state = State::port;
            return Step::next;
        }
        if (at_authority_end()) {
            // Leaves the delimiter for path_start to read.
            --m_pointer;
            if (special() && m_buffer.empty())
                return failure("empty host");
            // A setter that would empty the host of a URL carrying credentials or a port stops and
            // leaves the host unchanged.
            if (overridden() && m_buffer.empty() && (m_url.includes_credentials() || m_url.port)) {
                return Step::done;
            }
            auto parsed = parse_host(m_buffer, special() ? HostKind::special : HostKind::opaque);
            if (!parsed)
                return failure(parsed.error().message);
            m_url.host = std::move(*parsed);
            m_buffer.clear();
            m_state = State::path_start;
            return overridden() ? Step::done : Step::next;
        }
        if (ch == '[')
            m_inside_brackets = true;
        if (ch == ']')
            m_inside_brackets = false;
        m_buffer += static_cast<char>(ch);
        return Step::next;
    }

    // Collects digits. Any other byte must end the authority, except under a setter, where the
    // first non-digit ends the value: "8080abc" sets 8080.
    Step port() {
        const int ch = c();
        if (is_digit(ch)) {
            m_buffer += static_cast<char>(ch);
            return Step::next;
        }
        if (at_authority_end() || overridden()) {
            if (!m_buffer.empty()) {
                // Leading zeros are allowed; only the value counts.
                unsigned long value = 0;
                // The check after each digit keeps the value bounded: "65536" fails at its last
                // digit, and "000443" reads as 443.
                for (char digit : m_buffer) {
                    value = value * 10 + static_cast<unsigned long>(digit - '0');
                    if (value > 65535)
                        return failure("port out of range");
                }
                const auto number = static_cast<uint16_t>(value);
                if (default_port(m_url.scheme) == number) {
                    m_url.port.reset();
                } else {
                    m_url.port = number;
                }
                m_buffer.clear();
                if (overridden())
                    return Step::done;
            }
            if (overridden())
                return failure("port is not a number");
            m_state = State::path_start;
            --m_pointer;
            return Step::next;
        }
        return failure("port is not a number");
    }

    Step file() {
        m_url.scheme = "file";
        m_url.host = "";
        const int ch = c();
        if (ch == '/' || ch == '\\') {
            m_state = State::file_slash;
            return Step::next;
        }
        if (m_base && m_base->scheme == "file") {
            m_url.host = m_base->host;
            m_url.path = m_base->path;
            m_url.query = m_base->query;
            if (ch == '?') {
                m_url.query = "";
                m_state = State::query;
            } else if (ch == '#') {
                m_url.fragment = "";
                m_state = State::fragment;
            } else if (ch != kEof) {
                m_url.query.reset();
                if (!starts_with_windows_drive_letter(rest())) {
                    m_url.shorten_path();
                } else {
                    m_url.path.clear();
                }
                m_state = State::path;
                --m_pointer;
            }
            return Step::next;
        }
        m_state = State::path;
        --m_pointer;
        return Step::next;
    }

    Step file_slash() {
        const int ch = c();
        if (ch == '/' || ch == '\\') {
            m_state = State::file_host;
            return Step::next;
        }
        if (m_base && m_base->scheme == "file") {
            m_url.host = m_base->host;
            if (!starts_with_windows_drive_letter(rest()) && !m_base->path.empty() &&
                is_normalized_windows_drive_letter(m_base->path[0])) {
                m_url.path.push_back(m_base->path[0]);
            }
        }
        m_state = State::path;
        --m_pointer;
        return Step::next;
    }

    Step file_host() {
        const int ch = c();
        // "\" ends the host whatever the scheme. "?" and "#" end it even under a setter.
        if (!(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
            m_buffer += static_cast<char>(ch);
            return Step::next;
        }
        --m_pointer;
        // The drive-letter branch leaves the pointer one byte before the delimiter, and the loop's
        // increment returns it there. Path state then pushes the kept "C:" or "C|" as the first
        // segment.
        if (!overridden() && is_windows_drive_letter(m_buffer)) {
            // "file://C:/x": the drive letter is the first path segment, not a host. The
            // buffer is kept for the path state.
            m_state = State::path;
            return Step::next;
        }
        if (m_buffer.empty()) {
            m_url.host = "";
            if (overridden())
                return Step::done;
            m_state = State::path_start;
            return Step::next;
        }
        auto parsed = parse_host(m_buffer, special() ? HostKind::special : HostKind::opaque);
        if (!parsed)
            return failure(parsed.error().message);
        if (*parsed == "localhost")
            parsed->clear();
        m_url.host = std::move(*parsed);
        if (overridden())
            return Step::done;
        m_buffer.clear();
        m_state = State::path_start;
        return Step::next;
    }

    // A special URL consumes one "/" or "\" as the path's leading separator; otherwise it rereads
    // the byte. In a non-special URL, "?" or "#" right after the authority leaves the path empty.
    // A setter's empty value on a URL without a host gets one empty segment.
    Step path_start() {
        const int ch = c();
        if (special()) {
            m_state = State::path;
            if (ch != '/' && ch != '\\')
                --m_pointer;
        } else if (!overridden() && ch == '?') {
            m_url.query = "";
            m_state = State::query;
        } else if (!overridden() && ch == '#') {
            m_url.fragment = "";
            m_state = State::fragment;
        } else if (ch != kEof) {
            m_state = State::path;
            if (ch != '/')
                --m_pointer;
        } else if (overridden() && !m_url.host) {
            m_url.path.emplace_back();
        }
        return Step::next;
    }

    // Collects one segment, percent-encoding byte by byte, until a slash, the end, or "?"/"#"
    // (which are plain data under a setter). "/a/b/../c" gives [a, c]. "/a/.." gives one empty
    // segment, serialized as "/". "/a/." gives [a, ""], that is "/a/". A "." followed by a slash
    // adds nothing.
    Step path() {
        const int ch = c();
        const bool slash = ch == '/' || (special() && ch == '\\');
        if (!(ch == kEof || slash || (!overridden() && (ch == '?' || ch == '#')))) {
            percent_encode_append(m_buffer, std::string_view(m_input).substr(m_pointer, 1),
                                  EncodeSet::path);
            return Step::next;
        }
        if (is_double_dot(m_buffer)) {
            m_url.shorten_path();
            if (!slash)
                m_url.path.emplace_back();
        } else if (is_single_dot(m_buffer) && !slash) {
            m_url.path.emplace_back();
        } else if (!is_single_dot(m_buffer)) {
            if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_buffer)) {
                m_buffer[1] = ':';
            }
            m_url.path.push_back(m_buffer);
        }
        m_buffer.clear();
        if (ch == '?') {
            m_url.query = "";
            m_state = State::query;
        } else if (ch == '#') {
            m_url.fragment = "";
            m_state = State::fragment;
        }
        return Step::next;
    }

    // Bytes go straight into opaque_path under the C0 control set, with no segments and no dot
    // handling.
    Step opaque_path() {
        const int ch = c();
        if (ch == '?') {
            m_url.query = "";
            m_state = State::query;
        } else if (ch == '#') {
            m_url.fragment = "";
            m_state = State::fragment;
        } else if (ch == ' ') {
            // A space before the query or fragment is encoded, so that the serialization
            // parses back to the same path.
            const std::string_view after = remaining();
            // Only a space directly before "?" or "#" is encoded: "a b" keeps its space, while "a
            // ?q" becomes "a%20?q".
            const bool before_delimiter = !after.empty() && (after[0] == '?' || after[0] == '#');
            m_url.opaque_path += before_delimiter ? "%20" : " ";
        } else if (ch != kEof) {
            percent_encode_append(m_url.opaque_path, std::string_view(m_input).substr(m_pointer, 1),
                                  EncodeSet::c0_control);
        }
        return Step::next;
    }

    // Raw bytes are buffered and encoded together at "#" or the end, with the set chosen by
    // special(). Under a setter, "#" is ordinary query data.
    Step query() {
        const int ch = c();
        if ((!overridden() && ch == '#') || ch == kEof) {
            const EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
            // A setter may start with no query; the buffer is appended to whatever query is
            // already present.
            if (!m_url.query)
                m_url.query = "";
            percent_encode_append(*m_url.query, m_buffer, set);
            m_buffer.clear();
            if (ch == '#') {
                m_url.fragment = "";
                m_state = State::fragment;
            }
        } else {
            m_buffer += static_cast<char>(ch);
        }
        return Step::next;
    }

    // Each byte is encoded and appended as it arrives, so any "#" after the first one is plain
    // data.
    Step fragment() {
        if (c() != kEof) {
            if (!m_url.fragment)
                m_url.fragment = "";
            percent_encode_append(*m_url.fragment, std::string_view(m_input).substr(m_pointer, 1),
                                  EncodeSet::fragment);
        }
        return Step::next;
    }

    // The parser owns this copy of the preprocessed input, so the views from remaining() and
    // rest() stay valid for its whole life.
    std::string m_input;
    UrlRecord& m_url;
    const UrlRecord* m_base;
    ParseState m_override;
    State m_state;
    // Signed because scheme() sets it to -1 to restart the input.
    ptrdiff_t m_pointer = 0;
    // Shared by the scheme, authority, host, port, file_host, path and query states.
    std::string m_buffer;
    // These flags last for the whole authority, so a second "@" or ":" is handled differently from
    // the first.
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    std::string m_reason;
};

// Tabs and newlines vanish from anywhere in the input; leading and trailing C0 controls and
// spaces only when parsing a whole URL.
std::string preprocess(std::string_view raw, ParseState state_override) {
    // NUL bytes are kept. The cast to unsigned char puts bytes of 0x80 and above above 0x20, so
    // UTF-8 sequences are never trimmed. Setter values keep their ends.
    std::string input = repair_utf8(raw, NulByte::kept);
    if (state_override == ParseState::none) {
        size_t begin = 0;
        size_t end = input.size();
        while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
            ++begin;
        while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
            --end;
        input = input.substr(begin, end - begin);
    }
    std::erase_if(input, [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; });
    return input;
}

}  // namespace

// A full parse into a fresh record; the base may be null. On failure the partly filled record is
// discarded.
Result<UrlRecord> parse_url_record(std::string_view input, const UrlRecord* base) {
    UrlRecord url;
    Parser parser(preprocess(input, ParseState::none), url, base, ParseState::none);
    TRY_VOID(parser.run());
    return url;
}

// The setters' entry point: it parses into an existing record from the override's state, with no
// base. Many refused values return success with the record unchanged, because rules like those in
// scheme_end stop with done rather than failure.
Result<void> parse_into(std::string_view input, UrlRecord& url, ParseState state_override) {
    Parser parser(preprocess(input, state_override), url, nullptr, state_override);
    return parser.run();
}

}  // namespace platform::url
