// The reading position in an ECMAScript pattern being translated, with the escapes that
// stand for one code point or a property, which the top-level syntax and character classes
// share. Output is PCRE2 syntax.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// JavaScript's \s: the white space and line terminator code points, as bracket contents.
inline constexpr std::string_view kJsSpaceRanges =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";

// "\x{...}": a code point as PCRE2 writes it, safe in and outside brackets.
std::string pcre2_code_point(char32_t code_point);

class RegexScanner {
public:
    explicit RegexScanner(std::string_view source) : m_source(source) {}

    std::string_view source() const { return m_source; }
    size_t position() const { return m_pos; }
    bool at_end() const { return m_pos >= m_source.size(); }
    // The byte `ahead` places on, or '\0' past the end.
    char peek(size_t ahead = 0) const {
        return m_pos + ahead < m_source.size() ? m_source[m_pos + ahead] : '\0';
    }
    bool starts_with(std::string_view text) const {
        return m_source.substr(m_pos).starts_with(text);
    }
    void advance(size_t count = 1) { m_pos += count; }
    void move_to(size_t position) { m_pos = position; }
    char32_t next_code_point();

    bool failed() const { return !m_error.empty(); }
    // Keeps the first error only: later ones follow from it.
    void error(std::string text) {
        if (m_error.empty())
            m_error = std::move(text);
    }
    const std::string& error_text() const { return m_error; }

    // At a "\": reads an escape that stands for one code point (\n, \cJ, \0, \x41, \u0041,
    // \u{1F6B2}, "\" and a syntax character). nullopt, without an error, for other escapes.
    std::optional<char32_t> character_escape();
    // At "\p" or "\P": reads the property and gives it in PCRE2's spelling.
    std::optional<std::string> property_escape();
    // Reads decimal digits; nullopt when there are none. Saturates far above any use.
    std::optional<uint64_t> decimal();

private:
    std::optional<char32_t> unicode_escape();
    std::optional<uint32_t> four_hex(size_t at) const;

    std::string_view m_source;
    size_t m_pos = 0;
    std::string m_error;
};

}  // namespace platform::url
