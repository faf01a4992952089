/*
 * Implements the bridge's small text rules as pure functions over string views: header names and
 * values, decimal numbers, media types, percent-decoding and text written into page scripts. Each
 * public function leans on a few private helpers: ASCII-only case folding, HTTP token checks and
 * space trimming. None keeps state. Results are either new strings or views into the caller's own
 * data.
 */
#include "bridge/text.hpp"
#include "base/hex.hpp"

#include <charconv>

namespace platform::bridge {

namespace {

char ascii_lower(char c) {
    // Folds only A–Z, so bytes of multi-byte UTF-8 pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

// The token characters of HTTP (RFC 9110 section 5.6.2).
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!is_token_char(c))
            return false;
    }
    return true;
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A parameter value: a token, or a quoted string with backslash escapes.
bool is_parameter_value(std::string_view value) {
    // A quoted value must open and close with a quote, and no bare quote may sit between them.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\') {
                // The escaped character is skipped; if it would be the closing quote, as in "a\",
                // the value is rejected.
                ++i;
                if (i + 1 >= value.size())
                    return false;
            } else if (value[i] == '"') {
                return false;
            }
        }
        return true;
    }
    // Anything unquoted must be a non-empty token, so a value with spaces or a lone quote fails.
    return is_token(value);
}

constexpr int hex_value(char c) {
    return platform::hex_digit_value(c);
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) {
    return equals_ignoring_case(a, b);
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    // Returns the first match only; the view points into `headers` and lives only as long as it
    // does.
    for (const auto& [header, value] : headers) {
        if (equals_ignoring_case(header, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

bool is_header_text(std::string_view value) {
    for (unsigned char c : value) {
        // Rejects DEL and every byte at or above 0x80, so a value holding any non-ASCII UTF-8 is
        // not text.
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    }
    return true;
}

namespace {

template <typename Number>
std::optional<Number> parse_decimal(std::string_view text) {
    // std::from_chars accepts no sign, so the allowed "+" is taken off here first; a lone "+" then
    // leaves nothing and fails.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        // Checked before parsing, so "-1", " 1" and "1x" fail rather than being partly read.
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    Number value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflow, such as "4294967296" for 32 bits, gives result_out_of_range and thus no value.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    return parse_decimal<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
    return parse_decimal<std::uint64_t>(text);
}

std::optional<std::string> media_type_essence(std::string_view value) {
    std::string_view rest = value;
    std::size_t semicolon = rest.find(';');
    // With no ";" the substring runs to the end; e.g. "Text/HTML ; charset=utf-8" gives the
    // essence "Text/HTML" and later "text/html".
    std::string_view essence = trim_spaces(rest.substr(0, semicolon));
    std::size_t slash = essence.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    if (!is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1))) {
        return std::nullopt;
    }
    while (semicolon != std::string_view::npos) {
        // `semicolon` is a position in `rest`, so each pass drops the parameter just checked along
        // with its ";".
        rest.remove_prefix(semicolon + 1);
        semicolon = rest.find(';');
        std::string_view parameter = trim_spaces(rest.substr(0, semicolon));
        if (parameter.empty())
            continue;  // "text/plain;" is common and harmless
        std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !is_token(parameter.substr(0, equals)) ||
            !is_parameter_value(parameter.substr(equals + 1))) {
            return std::nullopt;
        }
    }
    std::string lower(essence);
    for (char& c : lower)
        c = ascii_lower(c);
    return lower;
}

std::string percent_decode_utf8(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two more characters, so "%4" at the end, or "%4G", is copied through as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%41" gives 4*16+1 = 65, the byte 'A'.
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return utf8_lossy(bytes);
}

std::string script_json_value(std::string_view json_text) {
    std::string out = "JSON.parse('";
    out.reserve(json_text.size() + 16);
    for (char c : json_text) {
        // A line break would end the literal; JSON.parse reads the escape back as the same
        // whitespace.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        // For example {"a":"it's"} becomes JSON.parse('{"a":"it\'s"}'); a JSON \" becomes \\"
        // here, which the literal reads back as \".
        if (c == '\\' || c == '\'')
            out.push_back('\\');
        out.push_back(c);
    }
    out += "')";
    return out;
}

std::string byte_array_text(const Bytes& bytes) {
    std::string out = "[";
    out.reserve(bytes.size() * 4 + 2);
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out.push_back(',');
        // A byte has at most three digits: four places always suffice.
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, bytes[i]);
        (void)error;
        out.append(digits, end);
    }
    out.push_back(']');
    return out;
}

}  // namespace platform::bridge
