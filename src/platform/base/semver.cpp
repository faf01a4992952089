/*
 * Parses semantic version text with a cursor-based Reader that walks the string once: three
 * dot-separated numbers, then an optional '-' pre-release list and '+' build list, with any
 * leftover byte an error. Numbers stay as digit strings and compare by length, then by text. That
 * is numeric order only because parse refuses leading zeros. compare_precedence compares the
 * numbers, then pre-release; compare_including_build looks at build metadata only on a precedence
 * tie.
 */
#include "base/semver.hpp"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII only on purpose: the grammar admits no other letters or digits.
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, is_digit);
}

// Control bytes and bytes outside printable ASCII are shown as two hex digits, so a stray 0xC3
// reads "byte 0xC3" instead of landing raw in the message.
std::string describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        return std::string("byte 0x") + hex;
    }
    return std::string("character `") + c + "`";
}

// Cursor over the text; peek does no bounds check, so each caller tests at_end before it.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos == m_text.size(); }
    char peek() const { return m_text[m_pos]; }
    void skip() { ++m_pos; }

    Result<std::string> number(const char* what) {
        const std::size_t start = m_pos;
        while (!at_end() && is_digit(peek()))
            skip();
        if (m_pos == start)
            return unexpected(what);
        std::string_view digits = m_text.substr(start, m_pos - start);
        // "0" alone passes; "01" and "00" are refused, having more than one digit and a leading
        // zero.
        if (digits.size() > 1 && digits[0] == '0')
            return fail(std::string("invalid leading zero in ") + what);
        return std::string(digits);
    }

    Result<void> expect(char c, const char* what) {
        if (at_end() || peek() != c)
            return unexpected(what);
        skip();
        return {};
    }

    // Dot-separated identifiers up to the next character that cannot belong to one.
    Result<std::vector<std::string>> identifiers(const char* what, bool numeric_without_zero) {
        std::vector<std::string> out;
        for (;;) {
            const std::size_t start = m_pos;
            while (!at_end() && is_identifier_char(peek()))
                skip();
            std::string_view id = m_text.substr(start, m_pos - start);
            if (id.empty())
                return unexpected(what);
            // Only pre-release applies the rule, and only to digits-only identifiers: "alpha.01"
            // fails, while "0a", or "01" in build metadata, passes.
            if (numeric_without_zero && all_digits(id) && id.size() > 1 && id[0] == '0')
                return fail(std::string("invalid leading zero in ") + what + " identifier");
            out.emplace_back(id);
            // A dot always demands another identifier, so a trailing dot as in "1.0.0-a." yields
            // an empty one and fails.
            if (at_end() || peek() != '.')
                return out;
            skip();
        }
    }

    std::unexpected<Error> unexpected(const char* what) const {
        if (at_end())
            return fail(std::string("unexpected end of input while parsing ") + what);
        return fail("unexpected " + describe(peek()) + " while parsing " + what);
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Numbers without leading zeros: the longer digit string is the larger number.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
    // "10" against "9" differs in size, so 10 ranks higher; "12" against "19" compares as text,
    // '2' below '9'.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_release(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    // A version without pre-release ranks above the same version with one.
    if (a.empty() || b.empty())
        return b.size() <=> a.size();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const bool a_num = all_digits(a[i]);
        const bool b_num = all_digits(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (a_num && b_num)
            order = compare_numbers(a[i], b[i]);
        else if (a_num != b_num)
            order = a_num ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = a[i].compare(b[i]) <=> 0;
        if (order != 0)
            return order;
    }
    // All shared identifiers equal: the shorter list ranks lower, so "alpha" < "alpha.1".
    return a.size() <=> b.size();
}

std::string_view strip_leading_zeros(std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    // An all-zero identifier becomes empty, so "0" and "000" tie by value here.
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    // Unlike pre-release, an empty build list ranks below a non-empty one: 1.0.0 < 1.0.0+b.
    if (a.empty() || b.empty())
        return a.size() <=> b.size();
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const bool a_num = all_digits(a[i]);
        const bool b_num = all_digits(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (a_num && b_num) {
            // Build identifiers may carry leading zeros, so they are stripped before comparing by
            // value; equal values then rank by text length, making "1" < "01".
            order = compare_numbers(strip_leading_zeros(a[i]), strip_leading_zeros(b[i]));
            if (order == 0)
                order = a[i].size() <=> b[i].size();
        } else if (a_num != b_num) {
            order = a_num ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            order = a[i].compare(b[i]) <=> 0;
        }
        if (order != 0)
            return order;
    }
    return a.size() <=> b.size();
}

void append_joined(std::string& out, char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The first identifier gets the lead ('-' or '+'), each later one a dot; an empty list
        // appends nothing.
        out += i == 0 ? lead : '.';
        out += ids[i];
    }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    // Caught before the Reader, so the message says the string was empty rather than that the
    // major number ended early.
    if (text.empty())
        return fail("empty string, expected a semver version");
    Reader in(text);
    SemVer v;
    v.major = TRY(in.number("major version number"));
    TRY_VOID(in.expect('.', "major version number"));
    v.minor = TRY(in.number("minor version number"));
    TRY_VOID(in.expect('.', "minor version number"));
    v.patch = TRY(in.number("patch version number"));
    if (!in.at_end() && in.peek() == '-') {
        in.skip();
        v.pre_release = TRY(in.identifiers("pre-release", true));
    }
    if (!in.at_end() && in.peek() == '+') {
        in.skip();
        v.build = TRY(in.identifiers("build metadata", false));
    }
    // Leftover text is described against the last part parsed: "1.2.3 " reports an unexpected
    // character ` ` after the patch version number.
    if (!in.at_end()) {
        const char* after = !v.build.empty()         ? "build metadata"
                            : !v.pre_release.empty() ? "pre-release"
                                                     : "patch version number";
        return fail("unexpected " + describe(in.peek()) + " after " + after);
    }
    return v;
}

std::string SemVer::to_string() const {
    // major is a std::string, so + '.' appends the character, joining the parts as "1.2.3".
    std::string out = major + '.' + minor + '.' + patch;
    append_joined(out, '-', pre_release);
    append_joined(out, '+', build);
    return out;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    // Pointers to members let one loop compare major, minor and patch in that order, stopping at
    // the first difference.
    for (auto part : {&SemVer::major, &SemVer::minor, &SemVer::patch}) {
        if (auto order = compare_numbers(a.*part, b.*part); order != 0)
            return order;
    }
    return compare_pre_release(a.pre_release, b.pre_release);
}

std::strong_ordering compare_including_build(const SemVer& a, const SemVer& b) {
    if (auto order = compare_precedence(a, b); order != 0)
        return order;
    // Build metadata only breaks a precedence tie, so 1.0.1 ranks above 1.0.0+zzz.
    return compare_build(a.build, b.build);
}

}  // namespace platform
