/*
 * Translates a "v"-flag character class, from just after "[" through its "]", into PCRE2 syntax. A
 * class is either a union of operands or one chain of "&&" or "--" operations. Each operand
 * becomes a ClassItem, and a nested class recurses with a new ClassTranslator over the same
 * scanner. Items that fit inside a PCRE2 bracket are merged into one bracket. The rest (nested
 * classes, strings, negated escapes and set operations) become alternatives, and negation falls
 * back to a lookahead where a bracket cannot express it. Each item's strings flag is carried
 * upwards, so a negated class that may match strings is refused.
 */
#include "url/ecma_regex_class.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "url/ecma_regex_case.hpp"

namespace platform::url {

namespace {

// One operand of a class, already in PCRE2 form: either bracket contents ("a-z", "\d") that
// can join others in one PCRE2 class, or a whole expression that consumes one element.
struct ClassItem {
    enum Kind { bracketable, expression } kind = bracketable;
    std::string text;
    // JavaScript's MayContainStrings: a negated class must not hold such an operand.
    bool strings = false;
};

// Wraps bracket contents in brackets so any item can stand as one atom.
std::string item_expression(const ClassItem& item) {
    return item.kind == ClassItem::bracketable ? "[" + item.text + "]" : item.text;
}

// The characters that must be escaped inside a "v"-flag class.
bool is_class_syntax_character(char c) {
    return c != '\0' && std::string_view("()[]{}/-\\|").find(c) != std::string_view::npos;
}

// True for two equal punctuators such as "!!" or "..", which the "v" syntax reserves inside
// classes.
bool is_reserved_double_punctuator(std::string_view text) {
    if (text.size() < 2 || text[0] != text[1])
        return false;
    return std::string_view("&!#$%*+,.:;<=>?@^`~").find(text[0]) != std::string_view::npos;
}

// Intersection and subtraction consume one code point that the first operand matches;
// lookaheads test the other operands at the same place.
ClassItem combine(const std::vector<ClassItem>& operands, bool intersection) {
    // An intersection holds strings only when every operand may; a difference when its first
    // operand may.
    bool strings = operands[0].strings;
    // The loop runs only for an intersection.
    for (size_t i = 1; i < operands.size() && intersection; ++i)
        strings = strings && operands[i].strings;
    std::string text = "(?:";
    for (size_t i = 1; i < operands.size(); ++i) {
        text += intersection ? "(?=" : "(?!";
        text += item_expression(operands[i]);
        text += ")";
    }
    // "[\w&&[a-f]]" becomes "(?:(?=[a-f])[\w])", and "[\w--\d]" becomes "(?:(?![\d])[\w])".
    text += item_expression(operands[0]) + ")";
    return {ClassItem::expression, text, strings};
}

// A union: the bracketable items in one PCRE2 class, the rest as alternatives before it.
std::string emit_union(const std::vector<ClassItem>& items, bool negated) {
    std::string bracket;
    std::vector<std::string> alternatives;
    for (const ClassItem& item : items) {
        if (item.kind == ClassItem::bracketable) {
            bracket += item.text;
        } else {
            alternatives.push_back(item.text);
        }
    }
    if (alternatives.empty()) {
        // "[]" matches nothing and "[^]" any code point, newlines included.
        if (bracket.empty())
            return negated ? "(?s:.)" : "(?!)";
        return (negated ? "[^" : "[") + bracket + "]";
    }
    // Alternatives come before the bracket, so multi-code-point strings are tried before single
    // characters.
    std::string expression = "(?:";
    for (const auto& alternative : alternatives)
        expression += alternative + "|";
    if (bracket.empty()) {
        expression.pop_back();
    } else {
        expression += "[" + bracket + "]";
    }
    expression += ")";
    // A negated class with alternatives refuses every alternative at this point, then consumes any
    // one code point. For example "[^a\S]" becomes "(?:(?!(?:[^...]|[a]))(?s:.))".
    if (negated)
        return "(?:(?!" + expression + ")(?s:.))";
    return expression;
}

class ClassTranslator {
public:
    ClassTranslator(RegexScanner& scanner, bool ignore_case)
        : m_scanner(scanner), m_ignore_case(ignore_case) {}

    std::string translate() {
        // A leading "^" negates the whole class, including nested operands.
        const bool negated = m_scanner.peek() == '^' && !m_scanner.at_end();
        if (negated)
            m_scanner.advance();
        std::vector<ClassItem> items = contents();
        if (m_scanner.failed())
            return {};
        if (m_scanner.at_end() || m_scanner.peek() != ']') {
            m_scanner.error("unterminated character class");
            return {};
        }
        m_scanner.advance();
        // Computed only after the whole class is read, so a parent's operand can pass it upwards.
        m_may_contain_strings = std::any_of(items.begin(), items.end(),
                                            [](const ClassItem& item) { return item.strings; });
        if (negated && m_may_contain_strings) {
            m_scanner.error("negated character class may contain strings");
            return {};
        }
        return emit_union(items, negated);
    }

    // Read by the enclosing translator after translate, so a nested class that holds strings marks
    // the outer operand too.
    bool may_contain_strings() const { return m_may_contain_strings; }

private:
    bool at_operator() const { return m_scanner.starts_with("&&") || m_scanner.starts_with("--"); }

    std::vector<ClassItem> contents() {
        std::vector<ClassItem> items;
        // "[]" gives no items, which emit_union turns into a pattern that never matches.
        if (m_scanner.peek() == ']')
            return items;
        ClassItem first = operand(RangeUse::allowed);
        if (m_scanner.failed())
            return items;
        // An operator right after the first operand makes the whole class one set operation.
        if (at_operator()) {
            items.push_back(set_operation(std::move(first)));
            return items;
        }
        items.push_back(std::move(first));
        while (!m_scanner.failed() && !m_scanner.at_end() && m_scanner.peek() != ']') {
            // An operator after two or more union operands is refused, as in "[ab&&c]".
            if (at_operator()) {
                m_scanner.error("set operation mixed with a union in character class");
                return items;
            }
            items.push_back(operand(RangeUse::allowed));
        }
        return items;
    }

    ClassItem set_operation(ClassItem first) {
        const bool intersection = m_scanner.starts_with("&&");
        const std::string_view op = intersection ? "&&" : "--";
        std::vector<ClassItem> operands{std::move(first)};
        // The first operator fixes the kind of the chain. "&&&" is refused, and so is a change of
        // operator such as "[a&&b--c]".
        while (!m_scanner.failed() && m_scanner.starts_with(op)) {
            m_scanner.advance(2);
            if (intersection && m_scanner.peek() == '&') {
                m_scanner.error("invalid set operation in character class");
                return {};
            }
            // Operands of a set operation take no ranges. In "[a&&b-c]" the "b" is read alone, and
            // the "-" that follows causes an error.
            operands.push_back(operand(RangeUse::refused));
        }
        if (!m_scanner.failed() && m_scanner.peek() != ']') {
            m_scanner.error("mixed set operations in character class");
        }
        return combine(operands, intersection);
    }

    enum class RangeUse { allowed, refused };

    ClassItem operand(RangeUse ranges) {
        if (m_scanner.peek() == '[') {
            m_scanner.advance();
            // The nested translator consumes through its own "]" on the shared scanner.
            ClassTranslator nested(m_scanner, m_ignore_case);
            std::string text = nested.translate();
            return {ClassItem::expression, std::move(text), nested.may_contain_strings()};
        }
        if (m_scanner.starts_with("\\q{"))
            return string_disjunction();
        if (m_scanner.peek() == '\\') {
            // Any other escape falls through to set_character as a single-character escape.
            if (auto item = class_escape())
                return *item;
        }
        auto low = set_character();
        if (!low)
            return {};
        // "a-z" is a range. "a--b" is a subtraction, and "a-]" is not a range; the "-" is read
        // next as an operand and refused as a syntax character.
        const bool range = ranges == RangeUse::allowed && m_scanner.peek() == '-' &&
                           m_scanner.peek(1) != '-' && m_scanner.peek(1) != ']';
        if (!range)
            return {ClassItem::bracketable, pcre2_code_point(*low)};
        m_scanner.advance();
        auto high = set_character();
        if (!high)
            return {};
        if (*high < *low) {
            m_scanner.error("range out of order in character class");
            return {};
        }
        return {ClassItem::bracketable, pcre2_code_point(*low) + "-" + pcre2_code_point(*high)};
    }

    // \d, \w, \s, \p{} and their negations inside a class.
    std::optional<ClassItem> class_escape() {
        const char c = m_scanner.peek(1);
        // Under ignore case \W is a negated class, so it cannot join a bracket and is kept as an
        // expression.
        if (m_ignore_case && (c == 'w' || c == 'W')) {
            m_scanner.advance(2);
            if (c == 'w')
                return ClassItem{ClassItem::bracketable, std::string(kCaselessWordCharacters)};
            return ClassItem{ClassItem::expression,
                             "[^" + std::string(kCaselessWordCharacters) + "]"};
        }
        if (c == 'd' || c == 'D' || c == 'w' || c == 'W') {
            // PCRE2 without UCP reads these as ASCII, as JavaScript does.
            m_scanner.advance(2);
            return ClassItem{ClassItem::bracketable, std::string("\\") + c};
        }
        if (c == 's') {
            m_scanner.advance(2);
            return ClassItem{ClassItem::bracketable, std::string(kJsSpaceRanges)};
        }
        if (c == 'S') {
            m_scanner.advance(2);
            // A complement cannot be written as bracket contents, so \S stays an expression.
            return ClassItem{ClassItem::expression, "[^" + std::string(kJsSpaceRanges) + "]"};
        }
        if (c == 'p' || c == 'P') {
            if (auto strings = read_property_of_strings(m_scanner))
                return ClassItem{ClassItem::expression, std::move(*strings), true};
            // When property_escape fails, the empty text is returned with the scanner failed, and
            // the error ends the translation.
            std::string property = m_scanner.property_escape().value_or("");
            if (!m_ignore_case || m_scanner.failed())
                return ClassItem{ClassItem::bracketable, std::move(property)};
            CaseClosedSet closed = case_closed_property(property);
            return ClassItem{closed.bracketable ? ClassItem::bracketable : ClassItem::expression,
                             std::move(closed.text)};
        }
        return std::nullopt;
    }

    std::optional<char32_t> set_character() {
        if (m_scanner.at_end()) {
            m_scanner.error("unterminated character class");
            return std::nullopt;
        }
        if (m_scanner.peek() == '\\') {
            const char c = m_scanner.peek(1);
            // Inside a class "\b" is the backspace character, not a word boundary.
            if (c == 'b') {
                m_scanner.advance(2);
                return U'\b';
            }
            // Escaped "v"-flag class punctuators stand for themselves, so "\&" is "&".
            if (c != '\0' && std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos) {
                m_scanner.advance(2);
                return static_cast<char32_t>(c);
            }
            if (auto cp = m_scanner.character_escape())
                return cp;
            m_scanner.error("invalid escape in character class");
            return std::nullopt;
        }
        if (is_reserved_double_punctuator(m_scanner.source().substr(m_scanner.position(), 2))) {
            m_scanner.error("reserved double punctuator in character class");
            return std::nullopt;
        }
        if (is_class_syntax_character(m_scanner.peek())) {
            m_scanner.error("unescaped syntax character in character class");
            return std::nullopt;
        }
        return m_scanner.next_code_point();
    }

    // \q{abc|d}: strings inside a class, tried longest first as JavaScript does.
    ClassItem string_disjunction() {
        m_scanner.advance(3);
        // Starts with one empty string, and each "|" starts another. So "\q{}" holds one empty
        // string and "\q{a|}" ends with an empty one.
        std::vector<std::pair<size_t, std::string>> strings(1);
        bool holds_strings = false;
        while (!m_scanner.failed() && m_scanner.peek() != '}') {
            if (m_scanner.at_end()) {
                m_scanner.error("unterminated \\q{}");
                return {};
            }
            if (m_scanner.peek() == '|') {
                m_scanner.advance();
                strings.emplace_back();
                continue;
            }
            auto cp = set_character();
            if (!cp)
                return {};
            // The count is in code points, which both the sort and the strings flag use.
            strings.back().first += 1;
            strings.back().second += pcre2_code_point(*cp);
        }
        m_scanner.advance();
        // The stable sort puts longer strings first and keeps the written order among equal
        // lengths.
        std::stable_sort(strings.begin(), strings.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string text = "(?:";
        for (size_t i = 0; i < strings.size(); ++i) {
            if (i > 0)
                text += '|';
            text += strings[i].second;
            // Any alternative that is not exactly one code point, including an empty one, counts
            // as a string. "\q{abc|d}" gives "(?:abc|d)" with the flag set, while "\q{a|b}" leaves
            // it clear.
            holds_strings = holds_strings || strings[i].first != 1;
        }
        return {ClassItem::expression, text + ")", holds_strings};
    }

    // Shared with the caller and with nested translators, and advanced by all of them.
    RegexScanner& m_scanner;
    bool m_ignore_case;
    bool m_may_contain_strings = false;
};

}  // namespace

// Expects the scanner just past "[". On error it returns empty text and leaves the error in the
// scanner.
std::string translate_character_class(RegexScanner& scanner, bool ignore_case) {
    return ClassTranslator(scanner, ignore_case).translate();
}

}  // namespace platform::url
