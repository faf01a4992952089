/*
 * Splits a URL pattern string into tokens for the URL Pattern parser. tokenize builds a Tokenizer
 * whose run walks the input one code point at a time. Single characters become tokens directly,
 * while a backslash, ':' or '(' hands off to escaped, name or regexp, which read further and add
 * one token. Each token records the byte offset where it starts and the bytes of its value, and a
 * successful list ends with an end token. On malformed input the strict policy returns a failure,
 * while the lenient one adds an invalid_char token and carries on.
 */
#include "url/url_pattern_tokenizer.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "url/utf8.hpp"

namespace platform::url {

namespace {

// The Unicode identifier properties, from PCRE2's tables, so that names follow the same
// Unicode version as the expressions they end up in.
class IdentifierProperty {
public:
    // The pattern is compiled anchored and in UTF mode, and compile errors are dropped. If
    // compiling fails, m_code stays null and has() answers false, so no non-ASCII code point is
    // then accepted as a name character.
    explicit IdentifierProperty(const char* pattern) {
        int error_code = 0;
        PCRE2_SIZE error_offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                               PCRE2_UTF | PCRE2_ANCHORED, &error_code, &error_offset, nullptr);
    }
    ~IdentifierProperty() { pcre2_code_free(m_code); }
    IdentifierProperty(const IdentifierProperty&) = delete;
    IdentifierProperty& operator=(const IdentifierProperty&) = delete;

    // The code point is encoded to UTF-8 so the UTF-mode pattern can match it, and the match data
    // lives only for this call. Because the pattern is anchored, rc > 0 means the property matched
    // at offset 0; no-match and errors are non-positive.
    bool has(char32_t code_point) const {
        if (!m_code)
            return false;
        std::string text;
        append_utf8(text, code_point);
        pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   0, 0, data, nullptr);
        pcre2_match_data_free(data);
        return rc > 0;
    }

private:
    // Owned and freed by the destructor; copying is deleted so that two objects never free the
    // same code.
    pcre2_code* m_code = nullptr;
};

class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) {}

    // Each pass starts a token at m_index and leaves m_next_index just past its first code point.
    // The helpers either add a token, which moves m_index forward, or hand back a strict-policy
    // failure.
    Result<std::vector<Token>> run() {
        while (m_index < m_input.size()) {
            m_next_index = m_index;
            const char32_t cp = next(m_next_index);
            if (cp == U'*') {
                add_default(TokenType::asterisk);
            } else if (cp == U'+' || cp == U'?') {
                add_default(TokenType::other_modifier);
            } else if (cp == U'\\') {
                TRY_VOID(escaped());
            } else if (cp == U'{') {
                add_default(TokenType::open);
            } else if (cp == U'}') {
                add_default(TokenType::close);
            } else if (cp == U':') {
                TRY_VOID(name());
            } else if (cp == U'(') {
                TRY_VOID(regexp());
            } else {
                add_default(TokenType::character);
            }
        }
        // For "a*" the tokens are character "a" at 0, asterisk at 1, and end at 2 with an empty
        // value.
        add(TokenType::end, m_index, m_index, 0);
        return std::move(m_tokens);
    }

private:
    char32_t next(size_t& position) const { return next_code_point(m_input, position); }

    // The token's index is m_index taken before m_index moves to next_position. Its value may
    // start elsewhere: escaped_char and name values leave out the leading backslash or colon.
    void add(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
        m_tokens.push_back(
            {type, m_index, std::string(m_input.substr(value_position, value_length))});
        m_index = next_position;
    }
    void add_default(TokenType type) { add(type, m_next_index, m_index, m_next_index - m_index); }

    // Under the lenient policy, next_position is where tokenizing resumes. The invalid_char value
    // spans value_position to next_position, for example the lone ":" of a missing name.
    Result<void> tokenizing_error(size_t next_position, size_t value_position,
                                  std::string_view reason) {
        if (m_policy == TokenizePolicy::strict)
            return fail(std::string(reason));
        add(TokenType::invalid_char, next_position, value_position, next_position - value_position);
        return {};
    }

    Result<void> escaped() {
        // The backslash was the last code point, so there is nothing to escape.
        if (m_next_index >= m_input.size()) {
            return tokenizing_error(m_next_index, m_index, "pattern ends with a lone backslash");
        }
        const size_t escaped_index = m_next_index;
        next(m_next_index);
        // The value is the escaped code point alone. For "\+" this gives escaped_char "+" at index
        // 0, and scanning resumes at byte 2.
        add(TokenType::escaped_char, m_next_index, escaped_index, m_next_index - escaped_index);
        return {};
    }

    // Takes the longest run of name code points after the colon, and only the first is tested with
    // first = true.
    Result<void> name() {
        size_t position = m_next_index;
        const size_t start = position;
        while (position < m_input.size()) {
            size_t after = position;
            const char32_t cp = next(after);
            if (!is_valid_name_code_point(cp, position == start))
                break;
            position = after;
        }
        // For ":1", '1' cannot start a name. The lenient policy then emits invalid_char ":" and
        // the '1' becomes a character token on the next pass.
        if (position <= start)
            return tokenizing_error(start, m_index, "group name is missing");
        add(TokenType::name, position, start, position - start);
        return {};
    }

    // Scans to the matching ')' while counting depth. It refuses non-ASCII text, a leading '?', a
    // trailing backslash, an unclosed group and a nested group not opened as "(?". On refusal, the
    // lenient token covers only the "(", and the rest is tokenized again.
    Result<void> regexp() {
        int depth = 1;
        size_t position = m_next_index;
        const size_t start = position;
        while (position < m_input.size()) {
            size_t after = position;
            const char32_t cp = next(after);
            if (cp >= 0x80) {
                return tokenizing_error(start, m_index, "non-ASCII character in a regexp group");
            }
            if (position == start && cp == U'?') {
                return tokenizing_error(start, m_index, "regexp group starts with \"?\"");
            }
            // The backslash and the character it escapes are taken together, so an escaped '(' or
            // ')' leaves depth unchanged.
            if (cp == U'\\') {
                if (after >= m_input.size()) {
                    return tokenizing_error(start, m_index, "regexp group ends with a backslash");
                }
                const char32_t escaped = next(after);
                if (escaped >= 0x80) {
                    return tokenizing_error(start, m_index,
                                            "non-ASCII character in a regexp group");
                }
                position = after;
                continue;
            }
            if (cp == U')') {
                --depth;
                if (depth == 0) {
                    position = after;
                    break;
                }
            } else if (cp == U'(') {
                // Nested groups must be non-capturing: "(a(?:b))" passes, while "(a(b))" is
                // refused.
                ++depth;
                if (after >= m_input.size()) {
                    return tokenizing_error(start, m_index, "unterminated regexp group");
                }
                size_t lookahead = after;
                if (next(lookahead) != U'?') {
                    return tokenizing_error(start, m_index,
                                            "capturing group inside a regexp group");
                }
            }
            position = after;
        }
        if (depth != 0)
            return tokenizing_error(start, m_index, "unterminated regexp group");
        // The closing ')' is left out. For "(\d+)", start is 1 and position ends at 5, so the
        // length is 3 and the value is "\d+".
        const size_t length = position - start - 1;
        if (length == 0)
            return tokenizing_error(start, m_index, "empty regexp group");
        add(TokenType::regexp, position, start, length);
        return {};
    }

    std::string_view m_input;
    TokenizePolicy m_policy;
    // Start of the current token, and where run resumes after each token.
    size_t m_index = 0;
    // Just past the first code point of the current token.
    size_t m_next_index = 0;
    std::vector<Token> m_tokens;
};

}  // namespace

// ASCII is decided directly. The PCRE2 property patterns are compiled once, on the first non-ASCII
// query.
bool is_valid_name_code_point(char32_t cp, bool first) {
    if (cp == U'$' || cp == U'_')
        return true;
    if (cp < 0x80) {
        const bool letter = (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z');
        return letter || (!first && cp >= U'0' && cp <= U'9');
    }
    static const IdentifierProperty id_start("\\p{ID_Start}");
    static const IdentifierProperty id_continue("\\p{ID_Continue}");
    if (first)
        return id_start.has(cp);
    // ZWNJ and ZWJ may continue a name but never start one.
    return cp == U'\u200C' || cp == U'\u200D' || id_continue.has(cp);
}

// A fresh Tokenizer is built per call, because run moves its token list out.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    Tokenizer tokenizer(input, policy);
    return tokenizer.run();
}

}  // namespace platform::url
