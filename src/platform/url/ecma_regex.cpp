/*
 * Checks an ECMAScript pattern and rewrites it into PCRE2 syntax in one recursive-descent pass.
 * translate_ecma_regex builds a Translator, and its constructor first runs a GroupTable pre-pass
 * over the whole pattern, so back references to later groups and named references can be checked
 * and numbered during translation. The Translator and translate_character_class share one
 * RegexScanner: each step reads from it and appends PCRE2 text to m_out. Errors are recorded in
 * the scanner, every loop stops once it has failed, and run returns the scanner's error text
 * instead of the output.
 */
#include "url/ecma_regex.hpp"

#include <set>
#include <vector>

#include "url/ecma_regex_case.hpp"
#include "url/ecma_regex_class.hpp"
#include "url/ecma_regex_scanner.hpp"

namespace platform::url {

namespace {

// Accepts ASCII letters, "_" and "$" anywhere, and digits only after the first character. For
// example "a1" and "$x" pass, while "1a", "a-b", the empty name and any non-ASCII byte fail.
bool valid_group_name(std::string_view name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

// The capturing groups in order of their "(": their count, and the number of each named one.
// Back references may point forwards, so groups are numbered before translating.
struct GroupTable {
    int count = 0;
    std::vector<std::pair<std::string, int>> names;
    std::string error;

    // Counts a plain "(" and a "(?<name>" as capturing groups, but not "(?:", lookarounds or
    // modifiers. A "(" inside brackets is skipped, and class_depth counts nested "[" so that
    // "v"-flag nesting such as "[[(]]" is handled.
    explicit GroupTable(std::string_view source) {
        int class_depth = 0;
        std::set<std::string> seen;
        for (size_t i = 0; i < source.size(); ++i) {
            const char c = source[i];
            if (c == '\\') {
                // Skips the escaped character, so "\(", "\[" and "\]" neither open a group nor
                // change the class depth.
                ++i;
            } else if (c == '[') {
                ++class_depth;
            } else if (c == ']' && class_depth > 0) {
                --class_depth;
            } else if (c == '(' && class_depth == 0) {
                const std::string_view rest = source.substr(i);
                if (!rest.starts_with("(?")) {
                    ++count;
                } else if (rest.starts_with("(?<") && !rest.starts_with("(?<=") &&
                           !rest.starts_with("(?<!")) {
                    ++count;
                    // The name starts after "(?<". In "(?<year>x)" it is "year", and it gets the
                    // group number counted so far.
                    const size_t end = source.find('>', i + 3);
                    if (end == std::string_view::npos) {
                        error = "unterminated group name";
                        return;
                    }
                    std::string name(source.substr(i + 3, end - i - 3));
                    // A duplicate sets the error but scanning goes on and the name is still
                    // recorded, so number_of finds the first group with that name.
                    if (!seen.insert(name).second)
                        error = "duplicate group name " + name;
                    names.emplace_back(std::move(name), count);
                }
            }
        }
    }

    // Returns the first number registered under the name, or 0 when it is unknown. Group numbers
    // start at 1, so 0 never names a group.
    int number_of(std::string_view name) const {
        for (const auto& [known, number] : names) {
            if (known == name)
                return number;
        }
        return 0;
    }
};

// The top-level syntax: alternatives, terms, groups, assertions, quantifiers and escapes.
// Named groups become plain capturing groups and named references numbered ones, so that
// PCRE2's narrower rules for group names never apply.
class Translator {
public:
    Translator(std::string_view pattern, bool ignore_case)
        : m_scanner(pattern), m_groups(pattern), m_ignore_case(ignore_case) {}

    // The group table's error is reported before any translation is attempted.
    Result<std::string> run() {
        if (!m_groups.error.empty())
            return fail(m_groups.error);
        disjunction();
        // disjunction returns at any ")" that no group consumed, so input left over at this point
        // is an unmatched ")".
        if (!m_scanner.failed() && !m_scanner.at_end()) {
            m_scanner.error("unmatched \")\" in regular expression");
        }
        if (m_scanner.failed())
            return fail(m_scanner.error_text());
        return m_out;
    }

private:
    char peek(size_t ahead = 0) const { return m_scanner.peek(ahead); }
    bool at_end() const { return m_scanner.at_end(); }

    // Copies the "|" between alternatives. An empty alternative writes nothing, so "a|" becomes
    // "a|".
    void disjunction() {
        alternative();
        while (!m_scanner.failed() && !at_end() && peek() == '|') {
            m_scanner.advance();
            m_out += '|';
            alternative();
        }
    }

    // Stops at "|" or ")" and leaves them to disjunction and group.
    void alternative() {
        while (!m_scanner.failed() && !at_end() && peek() != '|' && peek() != ')')
            term();
    }

    // Chooses the translation by the term's first character. Only atoms may take a quantifier;
    // assertions go through refuse_quantifier instead.
    void term() {
        const char c = peek();
        if (c == '^') {
            m_scanner.advance();
            m_out += '^';
            // Refusing here makes "^*" an error instead of a repeated assertion.
            return refuse_quantifier();
        }
        if (c == '$') {
            m_scanner.advance();
            // Without the "m" flag "$" is the end of the input only, never before a newline.
            m_out += "\\z";
            return refuse_quantifier();
        }
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            if (m_ignore_case) {
                // A word boundary between the caseless word characters.
                const std::string word = "[" + std::string(kCaselessWordCharacters) + "]";
                const std::string boundary =
                    "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
                m_out += peek(1) == 'b' ? boundary : "(?!" + boundary + ")";
            } else {
                // Without ignore case, "\b" or "\B" is copied as it is.
                m_out += m_scanner.source().substr(m_scanner.position(), 2);
            }
            m_scanner.advance(2);
            return refuse_quantifier();
        }
        if (c == '(')
            return group();
        if (c == '[') {
            m_scanner.advance();
            m_out += translate_character_class(m_scanner, m_ignore_case);
            return quantifier();
        }
        if (c == '.') {
            m_scanner.advance();
            // Matches any code point except the four ECMAScript line terminators (LF, CR, U+2028,
            // U+2029), whatever newline convention PCRE2 uses.
            m_out += "[^\\n\\r\\x{2028}\\x{2029}]";
            return quantifier();
        }
        // A quantifier at the start of a term has no atom to repeat, so "a|*" is refused.
        if (c == '*' || c == '+' || c == '?' || c == '{') {
            return m_scanner.error("nothing to repeat in regular expression");
        }
        if (c == '}' || c == ']') {
            return m_scanner.error("lone \"" + std::string(1, c) + "\" in regular expression");
        }
        if (c == '\\') {
            atom_escape();
            return quantifier();
        }
        // Any other character is a literal. It is read as a whole code point, so a multi-byte
        // UTF-8 character stays one atom for the quantifier that follows.
        m_out += pcre2_code_point(m_scanner.next_code_point());
        quantifier();
    }

    void group() {
        m_scanner.advance();  // "("
        // Lookarounds clear this flag and are then passed to refuse_quantifier instead of
        // quantifier.
        bool quantifiable = true;
        if (peek() != '?') {
            m_out += "(";
        } else if (m_scanner.starts_with("?=") || m_scanner.starts_with("?!")) {
            m_out += "(" + std::string(m_scanner.source().substr(m_scanner.position(), 2));
            m_scanner.advance(2);
            quantifiable = false;
        } else if (m_scanner.starts_with("?<=") || m_scanner.starts_with("?<!")) {
            m_out += "(" + std::string(m_scanner.source().substr(m_scanner.position(), 3));
            m_scanner.advance(3);
            quantifiable = false;
        } else if (m_scanner.starts_with("?:")) {
            m_out += "(?:";
            m_scanner.advance(2);
        } else if (m_scanner.starts_with("?<")) {
            // The scanner is at "?", so the name begins two characters on. In "(?<ab>" the name is
            // "ab".
            const size_t end = m_scanner.source().find('>', m_scanner.position());
            if (end == std::string_view::npos)
                return m_scanner.error("unterminated group name");
            const std::string_view name =
                m_scanner.source().substr(m_scanner.position() + 2, end - m_scanner.position() - 2);
            if (!valid_group_name(name))
                return m_scanner.error("invalid group name");
            // The name is dropped and a plain "(" is written. Its number still matches the one
            // GroupTable gave it, because GroupTable counts it in the same order.
            m_scanner.move_to(end + 1);
            m_out += "(";
        } else if (!modifiers()) {
            return;
        }
        // m_modifier_ignore_case holds a value only after modifiers ran. It is reset before the
        // body, so groups nested inside do not pick up this group's setting.
        const bool outer_ignore_case = m_ignore_case;
        if (m_modifier_ignore_case)
            m_ignore_case = *m_modifier_ignore_case;
        m_modifier_ignore_case.reset();
        disjunction();
        // Restored even when the body failed, so the "i" of "(?i:...)" applies only inside the
        // group.
        m_ignore_case = outer_ignore_case;
        if (m_scanner.failed())
            return;
        if (at_end() || peek() != ')')
            return m_scanner.error("unterminated group");
        m_scanner.advance();
        m_out += ')';
        // Lookarounds cannot be repeated with the "u" and "v" flags.
        if (quantifiable) {
            quantifier();
        } else {
            refuse_quantifier();
        }
    }

    // "(?i:...)", "(?-i:...)" and the like: newer JavaScript's modifiers, which PCRE2 spells
    // the same way.
    bool modifiers() {
        const std::string_view source = m_scanner.source();
        // The scanner is at "?", so flags are read from the next character up to ":".
        size_t i = m_scanner.position() + 1;
        std::string seen;
        bool minus = false;
        // Allows at most one "-" and each of i, m and s once across both sides. For example,
        // "(?i-s:" records "is" and sets ignore case, "(?-i:" clears it, and "(?ii:" or "(?x:" is
        // refused.
        while (i < source.size() && source[i] != ':') {
            const char flag = source[i];
            if (flag == '-' && !minus) {
                minus = true;
            } else if ((flag == 'i' || flag == 'm' || flag == 's') &&
                       seen.find(flag) == std::string::npos) {
                seen += flag;
                if (flag == 'i')
                    m_modifier_ignore_case = !minus;
            } else {
                m_scanner.error("invalid group in regular expression");
                return false;
            }
            ++i;
        }
        // Refuses a group with no ":" and one with no flags, such as "(?-:".
        if (i >= source.size() || seen.empty()) {
            m_scanner.error("invalid group in regular expression");
            return false;
        }
        // Copies "(" and everything from "?" through ":" as it was written.
        m_out +=
            "(" + std::string(source.substr(m_scanner.position(), i + 1 - m_scanner.position()));
        m_scanner.move_to(i + 1);
        return true;
    }

    void refuse_quantifier() {
        const char c = peek();
        if (!at_end() && (c == '*' || c == '+' || c == '?' || c == '{')) {
            m_scanner.error("nothing to repeat in regular expression");
        }
    }

    // Writes "*", "+", "?" or a counted repeat after an atom. A following "?" makes it lazy, as in
    // "a+?".
    void quantifier() {
        if (m_scanner.failed() || at_end())
            return;
        const char c = peek();
        if (c == '*' || c == '+' || c == '?') {
            m_scanner.advance();
            m_out += c;
        } else if (c == '{') {
            // counted_quantifier has already set the error when it returns false.
            if (!counted_quantifier())
                return;
        } else {
            return;
        }
        if (!at_end() && peek() == '?') {
            m_scanner.advance();
            m_out += '?';
        }
    }

    // Accepts "{n}", "{n,}" and "{n,m}". Anything else after "{" is an incomplete quantifier,
    // because the "u" and "v" syntax has no literal "{".
    bool counted_quantifier() {
        m_scanner.advance();  // "{"
        auto low = m_scanner.decimal();
        if (!low) {
            m_scanner.error("incomplete quantifier");
            return false;
        }
        std::optional<uint64_t> high = low;
        bool open = false;
        if (peek() == ',') {
            m_scanner.advance();
            high = m_scanner.decimal();
            // A comma with no digits after it leaves the upper bound open, as in "{2,}".
            open = !high;
        }
        if (at_end() || peek() != '}') {
            m_scanner.error("incomplete quantifier");
            return false;
        }
        m_scanner.advance();
        if (high && *high < *low) {
            m_scanner.error("numbers out of order in quantifier");
            return false;
        }
        // PCRE2 caps repeat counts at 65535; larger ones are refused rather than changed.
        if (*low > 65535 || (high && *high > 65535)) {
            m_scanner.error("quantifier too large");
            return false;
        }
        // "{3}" and "{3,3}" both become "{3}", "{2,}" stays open, and "{2,5}" keeps both bounds.
        m_out += "{" + std::to_string(*low);
        if (open) {
            m_out += ",";
        } else if (*high != *low) {
            m_out += "," + std::to_string(*high);
        }
        m_out += "}";
        return true;
    }

    void atom_escape() {
        // c is the character after the backslash.
        const char c = peek(1);
        if (c >= '1' && c <= '9') {
            // After the backslash is consumed, decimal reads every digit, whose first is 1 to 9.
            // So "\12" in a pattern with three groups is refused as a whole, not read as "\1"
            // followed by "2".
            m_scanner.advance();
            const uint64_t number = *m_scanner.decimal();
            // Counts groups anywhere in the pattern, so a reference to a later group is accepted.
            if (number > static_cast<uint64_t>(m_groups.count)) {
                return m_scanner.error("invalid back reference");
            }
            // The braced form ends the reference, so a literal digit after it cannot extend the
            // group number.
            m_out += "\\g{" + std::to_string(number) + "}";
            return;
        }
        if (c == 'k')
            return named_reference();
        // Under ignore case, \w and \W use the class that also holds the two non-ASCII characters
        // folding into word characters.
        if (m_ignore_case && (c == 'w' || c == 'W')) {
            m_scanner.advance(2);
            m_out +=
                std::string(c == 'w' ? "[" : "[^") + std::string(kCaselessWordCharacters) + "]";
            return;
        }
        if (c == 'd' || c == 'D' || c == 'w' || c == 'W') {
            m_out += m_scanner.source().substr(m_scanner.position(), 2);
            m_scanner.advance(2);
            return;
        }
        // \s and \S are spelled out from kJsSpaceRanges.
        if (c == 's' || c == 'S') {
            m_scanner.advance(2);
            m_out += std::string(c == 's' ? "[" : "[^") + std::string(kJsSpaceRanges) + "]";
            return;
        }
        if (c == 'p' || c == 'P') {
            // read_property_of_strings gives nullopt, with the scanner unmoved, for an ordinary
            // property. On its own error it gives empty text and the error then surfaces from run.
            if (auto strings = read_property_of_strings(m_scanner)) {
                m_out += *strings;
                return;
            }
            // Nothing is written when property_escape gives no value.
            auto property = m_scanner.property_escape();
            if (!property)
                return;
            if (!m_ignore_case) {
                m_out += *property;
                return;
            }
            const CaseClosedSet closed = case_closed_property(*property);
            // A bracketable result is bracket contents, so it is wrapped to form one atom.
            // Otherwise it is already a whole expression.
            m_out += closed.bracketable ? "[" + closed.text + "]" : closed.text;
            return;
        }
        if (auto cp = m_scanner.character_escape()) {
            m_out += pcre2_code_point(*cp);
            return;
        }
        m_scanner.error("invalid escape in regular expression");
    }

    void named_reference() {
        const std::string_view source = m_scanner.source();
        // The scanner is at the backslash, so the name starts after "\k<".
        const size_t start = m_scanner.position() + 3;
        const size_t end = source.find('>', start);
        if (peek(2) != '<' || end == std::string_view::npos) {
            return m_scanner.error("invalid named reference");
        }
        // "\k<year>", where year is group 2, becomes "\g{2}".
        const int number = m_groups.number_of(source.substr(start, end - start));
        if (number == 0)
            return m_scanner.error("reference to an unknown group name");
        m_scanner.move_to(end + 1);
        m_out += "\\g{" + std::to_string(number) + "}";
    }

    // Declared before m_groups, so the scanner is built first. Both read the same pattern.
    RegexScanner m_scanner;
    GroupTable m_groups;
    bool m_ignore_case;
    // What the modifiers just read do to "i": set, cleared, or left as it was.
    std::optional<bool> m_modifier_ignore_case;
    // Collects the PCRE2 text. It is returned only when the scanner has not failed.
    std::string m_out;
};

}  // namespace

// Returns the PCRE2 spelling of the whole pattern, or the first failure's error text.
Result<std::string> translate_ecma_regex(std::string_view pattern, bool ignore_case) {
    Translator translator(pattern, ignore_case);
    return translator.run();
}

}  // namespace platform::url
