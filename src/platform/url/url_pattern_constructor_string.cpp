#include "url/url_pattern_constructor_string.hpp"

#include <vector>

#include "url/url_pattern_canonicalize.hpp"
#include "url/url_pattern_component.hpp"
#include "url/url_pattern_tokenizer.hpp"

namespace platform::url {

namespace {

enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done,
};

class ConstructorStringParser {
public:
    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : m_input(input), m_tokens(std::move(tokens)) {}

    // m_token_increment is reset to 1 each round; change_state and rewind set it to 0, so the
    // index they set is not advanced again.
    Result<ConstructorStringResult> run() {
        while (m_token_index < m_tokens.size()) {
            m_token_increment = 1;
            if (m_tokens[m_token_index].type == TokenType::end) {
                if (m_state == State::init) {
                    // No scheme: the whole text is a relative path, search or hash.
                    rewind();
                    // The first token decides: a leading "#" or "?" starts a hash or search and is
                    // skipped, and anything else starts a path at the first token.
                    if (is_hash_prefix()) {
                        change_state(State::hash, 1);
                    } else if (is_search_prefix()) {
                        change_state(State::search, 1);
                    } else {
                        change_state(State::pathname, 0);
                    }
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == State::authority) {
                    rewind();
                    m_state = State::hostname;
                    m_token_index += m_token_increment;
                    continue;
                }
                // Any other state stores its text up to the end token as it finishes.
                change_state(State::done, 0);
                break;
            }
            // Inside "{...}" groups, delimiters belong to the group. The depth counts nesting, and
            // step sees tokens again from the close that brings it back to zero.
            if (is_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            if (m_group_depth > 0) {
                if (!is_group_close()) {
                    m_token_index += m_token_increment;
                    continue;
                }
                --m_group_depth;
            }
            TRY_VOID(step());
            m_token_index += m_token_increment;
        }
        ConstructorStringResult result{std::move(m_result), false};
        if (result.init.hostname && !result.init.port) {
            result.init.port = "";
            result.port_implied = true;
        }
        return result;
    }

private:
    Result<void> step() {
        switch (m_state) {
            case State::init:
                // In init the parser only looks for a ":" protocol suffix. Finding one rewinds to
                // the first token so the protocol is read from the start.
                if (is_protocol_suffix()) {
                    rewind();
                    m_state = State::protocol;
                }
                break;
            case State::protocol:
                // At the protocol's ":", "://" skips three tokens into authority. A special scheme
                // without slashes also goes to authority but skips only the ":". Otherwise a path
                // follows directly, so "data:text" gives pathname "text".
                if (is_protocol_suffix()) {
                    TRY_VOID(compute_protocol_matches_special_scheme());
                    State next = State::pathname;
                    size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next = State::authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next = State::authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::authority:
                // An "@" means the authority held user info, so the parser rewinds and reads it as
                // username. A "/", "?" or "#" before any "@" means it was all hostname.
                if (is_identity_terminator()) {
                    rewind();
                    m_state = State::username;
                } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                    rewind();
                    m_state = State::hostname;
                }
                break;
            case State::username:
                if (is_password_prefix()) {
                    change_state(State::password, 1);
                } else if (is_identity_terminator()) {
                    change_state(State::hostname, 1);
                }
                break;
            case State::password:
                if (is_identity_terminator())
                    change_state(State::hostname, 1);
                break;
            case State::hostname:
                // Brackets are counted so that the colons inside "[::1]" are not taken as the port
                // prefix.
                if (is_ipv6_open()) {
                    ++m_ipv6_bracket_depth;
                } else if (is_ipv6_close()) {
                    --m_ipv6_bracket_depth;
                } else if (is_port_prefix() && m_ipv6_bracket_depth == 0) {
                    change_state(State::port, 1);
                } else if (is_pathname_start()) {
                    // A "/" belongs to the path, so the pathname starts at it with skip 0, while a
                    // "?" or "#" is skipped.
                    change_state(State::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::port:
                if (is_pathname_start()) {
                    change_state(State::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::pathname:
                if (is_search_prefix()) {
                    change_state(State::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::hash, 1);
                }
                break;
            case State::search:
                if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::hash:
            case State::done:
                break;
        }
        return {};
    }

    // Maps a state to its dictionary slot. init, authority and done have none, so leaving them
    // stores nothing.
    std::optional<std::string>* component(State state) {
        switch (state) {
            case State::protocol:
                return &m_result.protocol;
            case State::username:
                return &m_result.username;
            case State::password:
                return &m_result.password;
            case State::hostname:
                return &m_result.hostname;
            case State::port:
                return &m_result.port;
            case State::pathname:
                return &m_result.pathname;
            case State::search:
                return &m_result.search;
            case State::hash:
                return &m_result.hash;
            default:
                return nullptr;
        }
    }

    static bool one_of(State state, std::initializer_list<State> states) {
        for (State s : states) {
            if (s == state)
                return true;
        }
        return false;
    }

    // Leaving a component stores its text; components the text skipped over on the way to
    // a later one become empty, so "https://host?q" has the path "/" rather than any path.
    void change_state(State new_state, size_t skip) {
        if (auto* slot = component(m_state))
            *slot = make_component_string();
        if (m_state != State::init && new_state != State::done) {
            using enum State;
            // Moving from before the hostname to the port or any later component sets an unset
            // hostname to empty.
            if (one_of(m_state, {protocol, authority, username, password}) &&
                one_of(new_state, {port, pathname, search, hash}) && !m_result.hostname) {
                m_result.hostname = "";
            }
            if (one_of(m_state, {protocol, authority, username, password, hostname, port}) &&
                one_of(new_state, {search, hash}) && !m_result.pathname) {
                // The default path follows the protocol: "/" when it matches a special scheme,
                // otherwise "".
                m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
            }
            if (one_of(m_state,
                       {protocol, authority, username, password, hostname, port, pathname}) &&
                new_state == hash && !m_result.search) {
                m_result.search = "";
            }
        }
        m_state = new_state;
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    // Returns to the current component's first token without advancing, so the next round rereads
    // it in the new state.
    void rewind() {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    // Indices past the end read the last token, so lookahead such as next_is_authority_slashes
    // needs no bounds check.
    const Token& safe_token(size_t index) const {
        return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
    }

    // A delimiter counts only when written as a plain, escaped or invalid character; the same
    // character acting as pattern syntax is no delimiter.
    bool is_non_special_pattern_char(size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        if (token.value != value)
            return false;
        return token.type == TokenType::character || token.type == TokenType::escaped_char ||
               token.type == TokenType::invalid_char;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(m_token_index + 1, "/") &&
               is_non_special_pattern_char(m_token_index + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }
    bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, "["); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, "]"); }
    bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::open; }
    bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::close; }

    // A "?" is a search prefix unless it is a modifier of the group before it.
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(m_token_index, "?"))
            return true;
        if (m_tokens[m_token_index].value != "?")
            return false;
        // A "?" at the very start can modify nothing. After a name, regexp, group close or "*", as
        // in ":id?", it is a modifier instead.
        if (m_token_index == 0)
            return true;
        const TokenType previous = safe_token(m_token_index - 1).type;
        return !(previous == TokenType::name || previous == TokenType::regexp ||
                 previous == TokenType::close || previous == TokenType::asterisk);
    }

    std::string make_component_string() const {
        const size_t start = safe_token(m_component_start).index;
        const size_t end = m_tokens[m_token_index].index;
        return std::string(m_input.substr(start, end - start));
    }

    // The protocol read so far is compiled as a pattern, so patterns such as "http{s}?" count as
    // special. A compile failure or an undecided test aborts the whole parse.
    Result<void> compute_protocol_matches_special_scheme() {
        const std::string protocol = make_component_string();
        auto compiled = TRY(
            CompiledComponent::compile(protocol, canonicalize_protocol, default_pattern_options()));
        m_protocol_matches_special_scheme = TRY(compiled->matches_a_special_scheme());
        return {};
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    size_t m_component_start = 0;
    size_t m_token_index = 0;
    size_t m_token_increment = 1;
    // Counts open "{" groups whose tokens are being skipped.
    int m_group_depth = 0;
    int m_ipv6_bracket_depth = 0;
    bool m_protocol_matches_special_scheme = false;
    State m_state = State::init;
};

}  // namespace

// Tokenizes with the lenient policy and runs a fresh parser over the tokens; a tokenizer failure
// is passed on.
Result<ConstructorStringResult> parse_constructor_string(std::string_view input) {
    auto tokens = TRY(tokenize(input, TokenizePolicy::lenient));
    ConstructorStringParser parser(input, std::move(tokens));
    return parser.run();
}

}  // namespace platform::url
