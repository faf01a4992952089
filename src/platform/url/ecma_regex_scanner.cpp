#include "url/ecma_regex_scanner.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/hex.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

// Callers treat a negative result as "not a hex digit", including the '\0' that peek gives past
// the end.
constexpr int hex_value(char c) { return platform::hex_digit_value(c); }

bool is_property_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// JavaScript's long General_Category names, which PCRE2 only knows by their short forms.
std::optional<std::string_view> short_category_name(std::string_view name) {
    // Searched linearly by short_category_name. "LC" and "Cased_Letter" both become PCRE2's "L&".
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"Other", "C"},
        {"Control", "Cc"},
        {"Format", "Cf"},
        {"Unassigned", "Cn"},
        {"Private_Use", "Co"},
        {"Surrogate", "Cs"},
        {"Letter", "L"},
        {"Cased_Letter", "L&"},
        {"LC", "L&"},
        {"Lowercase_Letter", "Ll"},
        {"Modifier_Letter", "Lm"},
        {"Other_Letter", "Lo"},
        {"Titlecase_Letter", "Lt"},
        {"Uppercase_Letter", "Lu"},
        {"Mark", "M"},
        {"Combining_Mark", "M"},
        {"Spacing_Mark", "Mc"},
        {"Enclosing_Mark", "Me"},
        {"Nonspacing_Mark", "Mn"},
        {"Number", "N"},
        {"Decimal_Number", "Nd"},
        {"digit", "Nd"},
        {"Letter_Number", "Nl"},
        {"Other_Number", "No"},
        {"Punctuation", "P"},
        {"punct", "P"},
        {"Connector_Punctuation", "Pc"},
        {"Dash_Punctuation", "Pd"},
        {"Close_Punctuation", "Pe"},
        {"Final_Punctuation", "Pf"},
        {"Initial_Punctuation", "Pi"},
        {"Other_Punctuation", "Po"},
        {"Open_Punctuation", "Ps"},
        {"Symbol", "S"},
        {"Currency_Symbol", "Sc"},
        {"Modifier_Symbol", "Sk"},
        {"Math_Symbol", "Sm"},
        {"Other_Symbol", "So"},
        {"Separator", "Z"},
        {"Line_Separator", "Zl"},
        {"Paragraph_Separator", "Zp"},
        {"Space_Separator", "Zs"},
    };
    // The match is exact and case-sensitive. Short names such as "Lu" are not in the table, so
    // they come back as nullopt and the caller uses them as written.
    for (const auto& [long_name, short_name] : names) {
        if (long_name == name)
            return short_name;
    }
    return std::nullopt;
}

}  // namespace

// Prepends the low nibble on each pass, so digits come out most significant first: 0x1F6B2 gives
// "\x{1f6b2}". The do-while writes "\x{0}" for zero.
std::string pcre2_code_point(char32_t cp) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    return "\\x{" + hex + "}";
}

char32_t RegexScanner::next_code_point() {
    return platform::url::next_code_point(m_source, m_pos);
}

// All digits are consumed even after saturating. Because value stays at or below UINT32_MAX, value
// * 10 cannot overflow 64 bits, and "99999999999" gives 4294967295.
std::optional<uint64_t> RegexScanner::decimal() {
    if (at_end() || peek() < '0' || peek() > '9')
        return std::nullopt;
    uint64_t value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(peek() - '0'), UINT32_MAX);
        advance();
    }
    return value;
}

std::optional<char32_t> RegexScanner::character_escape() {
    // The byte after the backslash, or '\0' when the pattern ends there.
    const char c = peek(1);
    switch (c) {
        case 'f':
            advance(2);
            return U'\f';
        case 'n':
            advance(2);
            return U'\n';
        case 'r':
            advance(2);
            return U'\r';
        case 't':
            advance(2);
            return U'\t';
        case 'v':
            advance(2);
            return U'\v';
        // letter % 32 maps both cases alike: 'J' (74) and 'j' (106) both give 10, a line feed.
        case 'c': {
            const char letter = peek(2);
            if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) {
                error("invalid \\c escape");
                return std::nullopt;
            }
            advance(3);
            return static_cast<char32_t>(letter % 32);
        }
        // "\0" followed by a digit is refused rather than read as an octal or decimal escape.
        case '0':
            if (peek(2) >= '0' && peek(2) <= '9') {
                error("invalid decimal escape");
                return std::nullopt;
            }
            advance(2);
            return U'\0';
        // Exactly two hex digits are required. A truncated "\x4" fails because peek past the end
        // yields '\0'.
        case 'x': {
            const int high = hex_value(peek(2));
            const int low = hex_value(peek(3));
            if (high < 0 || low < 0) {
                error("invalid \\x escape");
                return std::nullopt;
            }
            advance(4);
            return static_cast<char32_t>(high * 16 + low);
        }
        // unicode_escape does its own advancing and error reporting.
        case 'u':
            return unicode_escape();
        default:
            break;
    }
    // With the "u" and "v" flags only syntax characters and "/" may be escaped as themselves.
    if (c != '\0' && std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos) {
        advance(2);
        return static_cast<char32_t>(c);
    }
    // No error and no movement, so the caller can try its own escapes (classes, back references)
    // at the same backslash.
    return std::nullopt;
}

std::optional<uint32_t> RegexScanner::four_hex(size_t at) const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int digit = hex_value(at + i < m_source.size() ? m_source[at + i] : '\0');
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// A surrogate escape that does not pair up would stand for a code point that UTF-8 text
// cannot hold; it is refused rather than left to never match.
std::optional<char32_t> RegexScanner::unicode_escape() {
    uint32_t value = 0;
    if (peek(2) == '{') {
        size_t i = m_pos + 3;
        size_t digits = 0;
        while (i < m_source.size() && hex_value(m_source[i]) >= 0 && value <= 0x10FFFF) {
            value = value * 16 + static_cast<uint32_t>(hex_value(m_source[i]));
            ++i;
            ++digits;
        }
        // At least one digit is needed, and the "}" must come directly after the digits.
        if (digits == 0 || value > 0x10FFFF || i >= m_source.size() || m_source[i] != '}') {
            error("invalid \\u escape");
            return std::nullopt;
        }
        move_to(i + 1);
    } else {
        auto unit = four_hex(m_pos + 2);
        if (!unit) {
            error("invalid \\u escape");
            return std::nullopt;
        }
        advance(6);
        value = *unit;
        if (value >= 0xD800 && value <= 0xDBFF && starts_with("\\u")) {
            auto low = four_hex(m_pos + 2);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                advance(6);
                value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
            }
        }
    }
    if (value >= 0xD800 && value <= 0xDFFF) {
        error("lone surrogate in regular expression");
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

std::optional<std::string> RegexScanner::property_escape() {
    // The escape starts "\p" or "\P". The first "}" is searched from where the body would begin,
    // before "{" is checked.
    const bool negated = peek(1) == 'P';
    const size_t end = m_source.find('}', m_pos + 3);
    if (peek(2) != '{' || end == std::string_view::npos) {
        error("invalid property escape");
        return std::nullopt;
    }
    const std::string_view body = m_source.substr(m_pos + 3, end - m_pos - 3);
    // The scanner moves past "}" before the name is validated, so after a name error the position
    // is already beyond the escape.
    move_to(end + 1);
    std::string_view key;
    std::string_view value = body;
    // Splits at the first "=": "Script=Greek" gives key "Script" and value "Greek".
    if (const size_t eq = body.find('='); eq != std::string_view::npos) {
        key = body.substr(0, eq);
        value = body.substr(eq + 1);
    }
    // Only the value's characters are checked here; the key is checked by matching one of the
    // names below.
    if (value.empty() || !std::all_of(value.begin(), value.end(), is_property_name_char)) {
        error("invalid property name");
        return std::nullopt;
    }
    std::string name;
    // With no key, a name missing from the table is passed as written, so PCRE2 decides whether it
    // exists.
    if (key.empty() || key == "General_Category" || key == "gc") {
        name = std::string(short_category_name(value).value_or(value));
    } else if (key == "Script" || key == "sc") {
        // PCRE2's "sc:" spelling: \p{sc=Greek} becomes \p{sc:Greek}.
        name = "sc:" + std::string(value);
    } else if (key == "Script_Extensions" || key == "scx") {
        name = "scx:" + std::string(value);
    } else {
        error("invalid property name");
        return std::nullopt;
    }
    return std::string(negated ? "\\P{" : "\\p{") + name + "}";
}

}  // namespace platform::url
