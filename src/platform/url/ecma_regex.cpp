#include "url/ecma_regex.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "url/utf8.hpp"

namespace platform::url {

namespace {

std::string hex_code_point(char32_t cp) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    return "\\x{" + hex + "}";
}

// JavaScript's \s: the white space and line terminator code points, as bracket contents.
constexpr std::string_view js_space_ranges =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
    "\\x{205f}\\x{3000}\\x{feff}";

// JavaScript's long General_Category names, which PCRE2 only knows by their short forms.
std::optional<std::string_view> short_category_name(std::string_view name) {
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
    for (const auto& [long_name, short_name] : names) {
        if (long_name == name)
            return short_name;
    }
    return std::nullopt;
}

bool is_property_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One element of a character class, already in PCRE2 form.
struct ClassItem {
    enum Kind { bracketable, expression } kind;
    std::string text;   // bracket contents, or a whole expression
    size_t length = 1;  // code points matched; strings of \q{} may be longer or empty
};

struct ClassSet {
    std::vector<ClassItem> items;
};

class Translator {
public:
    explicit Translator(std::string_view pattern) : m_src(pattern) {}

    Result<std::string> run() {
        count_groups();
        if (!m_error.empty())
            return fail(m_error);
        disjunction();
        if (m_error.empty() && !at_end())
            m_error = "unmatched \")\" in regular expression";
        if (!m_error.empty())
            return fail(m_error);
        return m_out;
    }

private:
    bool at_end() const { return m_pos >= m_src.size(); }
    char peek(size_t ahead = 0) const {
        return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : '\0';
    }
    bool starts_with(std::string_view text) const { return m_src.substr(m_pos).starts_with(text); }
    bool failed() const { return !m_error.empty(); }
    void error(std::string text) {
        if (m_error.empty())
            m_error = std::move(text);
    }

    // Capturing groups are numbered in order of their "(", named or not; back references
    // may point forwards, so they are counted first.
    void count_groups() {
        int class_depth = 0;
        for (size_t i = 0; i < m_src.size(); ++i) {
            const char c = m_src[i];
            if (c == '\\') {
                ++i;
            } else if (c == '[') {
                ++class_depth;
            } else if (c == ']' && class_depth > 0) {
                --class_depth;
            } else if (c == '(' && class_depth == 0) {
                if (i + 1 < m_src.size() && m_src[i + 1] == '?') {
                    if (i + 2 < m_src.size() && m_src[i + 2] == '<' && i + 3 < m_src.size() &&
                        m_src[i + 3] != '=' && m_src[i + 3] != '!') {
                        const size_t end = m_src.find('>', i + 3);
                        if (end == std::string_view::npos) {
                            error("unterminated group name");
                            return;
                        }
                        const std::string name(m_src.substr(i + 3, end - i - 3));
                        if (!m_names.insert(name).second)
                            error("duplicate group name " + name);
                        ++m_group_count;
                    }
                } else {
                    ++m_group_count;
                }
            }
        }
        // Names are checked again, in order, while translating; this pass only numbers them.
        m_names.clear();
    }

    void disjunction() {
        alternative();
        while (!failed() && peek() == '|' && !at_end()) {
            ++m_pos;
            m_out += '|';
            alternative();
        }
    }

    void alternative() {
        while (!failed() && !at_end() && peek() != '|' && peek() != ')')
            term();
    }

    void term() {
        const char c = peek();
        if (c == '^') {
            ++m_pos;
            m_out += '^';
            return no_quantifier();
        }
        if (c == '$') {
            ++m_pos;
            // Without the "m" flag, "$" is the end of the input only.
            m_out += "\\z";
            return no_quantifier();
        }
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            m_out += m_src.substr(m_pos, 2);
            m_pos += 2;
            return no_quantifier();
        }
        if (c == '(')
            return group();
        if (c == '[') {
            ++m_pos;
            m_out += character_class();
            return quantifier();
        }
        if (c == '.') {
            ++m_pos;
            m_out += "[^\\n\\r\\x{2028}\\x{2029}]";
            return quantifier();
        }
        if (c == '*' || c == '+' || c == '?' || c == '{')
            return error("nothing to repeat");
        if (c == '}' || c == ']')
            return error("lone \"" + std::string(1, c) + "\" in regular expression");
        if (c == '\\') {
            atom_escape();
            return quantifier();
        }
        const size_t start = m_pos;
        const char32_t cp = next_code_point(m_src, m_pos);
        (void)start;
        m_out += hex_code_point(cp);
        quantifier();
    }

    void group() {
        ++m_pos;  // "("
        bool quantifiable = true;
        if (peek() == '?') {
            if (starts_with("?=") || starts_with("?!")) {
                m_out += "(";
                m_out += m_src.substr(m_pos, 2);
                m_pos += 2;
                quantifiable = false;
            } else if (starts_with("?<=") || starts_with("?<!")) {
                m_out += "(";
                m_out += m_src.substr(m_pos, 3);
                m_pos += 3;
                quantifiable = false;
            } else if (starts_with("?:")) {
                m_out += "(?:";
                m_pos += 2;
            } else if (starts_with("?<")) {
                m_pos += 2;
                const size_t end = m_src.find('>', m_pos);
                const std::string name(m_src.substr(m_pos, end - m_pos));
                if (!valid_group_name(name))
                    return error("invalid group name");
                m_names.insert(name);
                m_name_numbers.emplace_back(name, ++m_groups_seen);
                m_pos = end + 1;
                // Numbered like any capturing group; the name is not needed by PCRE2.
                m_out += "(";
            } else {
                if (!modifiers())
                    return;
            }
        } else {
            ++m_groups_seen;
            m_out += "(";
        }
        disjunction();
        if (failed())
            return;
        if (peek() != ')' || at_end())
            return error("unterminated group");
        ++m_pos;
        m_out += ')';
        if (quantifiable) {
            quantifier();
        } else {
            no_quantifier();
        }
    }

    // "(?i:...)", "(?-i:...)" and the like: the modifiers of newer JavaScript, which PCRE2
    // spells the same way.
    bool modifiers() {
        size_t i = m_pos + 1;
        std::string seen;
        bool minus = false;
        while (i < m_src.size() && m_src[i] != ':') {
            const char flag = m_src[i];
            if (flag == '-' && !minus) {
                minus = true;
            } else if ((flag == 'i' || flag == 'm' || flag == 's') &&
                       seen.find(flag) == std::string::npos) {
                seen += flag;
            } else {
                error("invalid group in regular expression");
                return false;
            }
            ++i;
        }
        if (i >= m_src.size() || seen.empty()) {
            error("invalid group in regular expression");
            return false;
        }
        m_out += "(";
        m_out += m_src.substr(m_pos, i + 1 - m_pos);
        m_pos = i + 1;
        return true;
    }

    static bool valid_group_name(std::string_view name) {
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

    void no_quantifier() {
        const char c = peek();
        if (!at_end() && (c == '*' || c == '+' || c == '?' || c == '{')) {
            error("nothing to repeat");
        }
    }

    std::optional<uint64_t> decimal() {
        if (!(peek() >= '0' && peek() <= '9') || at_end())
            return std::nullopt;
        uint64_t value = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            value =
                std::min<uint64_t>(value * 10 + static_cast<uint64_t>(peek() - '0'), UINT32_MAX);
            ++m_pos;
        }
        return value;
    }

    void quantifier() {
        if (failed() || at_end())
            return;
        const char c = peek();
        if (c == '*' || c == '+' || c == '?') {
            ++m_pos;
            m_out += c;
        } else if (c == '{') {
            ++m_pos;
            auto low = decimal();
            if (!low)
                return error("incomplete quantifier");
            std::optional<uint64_t> high = low;
            bool open = false;
            if (peek() == ',') {
                ++m_pos;
                high = decimal();
                open = !high;
            }
            if (peek() != '}' || at_end())
                return error("incomplete quantifier");
            ++m_pos;
            if (high && *high < *low)
                return error("numbers out of order in quantifier");
            // PCRE2 caps repeat counts at 65535; larger ones are refused rather than changed.
            if (*low > 65535 || (high && *high > 65535))
                return error("quantifier too large");
            m_out += "{" + std::to_string(*low);
            if (open) {
                m_out += ",";
            } else if (*high != *low) {
                m_out += "," + std::to_string(*high);
            }
            m_out += "}";
        } else {
            return;
        }
        if (peek() == '?' && !at_end()) {
            ++m_pos;
            m_out += '?';
        }
    }

    // Escapes that stand for one code point, outside and inside classes alike; nullopt (with
    // no error) when the escape at m_pos is of another kind.
    std::optional<char32_t> character_escape() {
        const char c = peek(1);
        switch (c) {
            case 'f':
                m_pos += 2;
                return U'\f';
            case 'n':
                m_pos += 2;
                return U'\n';
            case 'r':
                m_pos += 2;
                return U'\r';
            case 't':
                m_pos += 2;
                return U'\t';
            case 'v':
                m_pos += 2;
                return U'\v';
            case 'c': {
                const char letter = peek(2);
                if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) {
                    error("invalid \\c escape");
                    return std::nullopt;
                }
                m_pos += 3;
                return static_cast<char32_t>(letter % 32);
            }
            case '0':
                if (peek(2) >= '0' && peek(2) <= '9') {
                    error("invalid decimal escape");
                    return std::nullopt;
                }
                m_pos += 2;
                return U'\0';
            case 'x': {
                const int high = hex(peek(2));
                const int low = hex(peek(3));
                if (high < 0 || low < 0) {
                    error("invalid \\x escape");
                    return std::nullopt;
                }
                m_pos += 4;
                return static_cast<char32_t>(high * 16 + low);
            }
            case 'u':
                return unicode_escape();
            default:
                break;
        }
        if (std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos && c != '\0') {
            m_pos += 2;
            return static_cast<char32_t>(c);
        }
        return std::nullopt;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<uint32_t> four_hex(size_t at) const {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) {
            const int digit = hex(at + i < m_src.size() ? m_src[at + i] : '\0');
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return value;
    }

    std::optional<char32_t> unicode_escape() {
        if (peek(2) == '{') {
            size_t i = m_pos + 3;
            uint32_t value = 0;
            size_t digits = 0;
            while (i < m_src.size() && hex(m_src[i]) >= 0) {
                value = value * 16 + static_cast<uint32_t>(hex(m_src[i]));
                if (value > 0x10FFFF)
                    break;
                ++i;
                ++digits;
            }
            if (digits == 0 || value > 0x10FFFF || i >= m_src.size() || m_src[i] != '}') {
                error("invalid \\u escape");
                return std::nullopt;
            }
            m_pos = i + 1;
            return checked_code_point(value);
        }
        auto unit = four_hex(m_pos + 2);
        if (!unit) {
            error("invalid \\u escape");
            return std::nullopt;
        }
        m_pos += 6;
        if (*unit >= 0xD800 && *unit <= 0xDBFF && starts_with("\\u")) {
            auto low = four_hex(m_pos + 2);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                m_pos += 6;
                return static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
            }
        }
        return checked_code_point(*unit);
    }

    // A lone surrogate cannot occur in UTF-8 text, so it can never match.
    std::optional<char32_t> checked_code_point(uint32_t value) {
        if (value >= 0xD800 && value <= 0xDFFF) {
            m_lone_surrogate = true;
            return U'\uFFFF';
        }
        return static_cast<char32_t>(value);
    }

    std::string code_point_text(char32_t cp) {
        if (m_lone_surrogate) {
            m_lone_surrogate = false;
            return "(?!)";
        }
        return hex_code_point(cp);
    }

    // \p{...} and \P{...}, with JavaScript's names turned into PCRE2's.
    std::optional<std::string> property_escape() {
        const bool negated = peek(1) == 'P';
        if (peek(2) != '{') {
            error("invalid property escape");
            return std::nullopt;
        }
        const size_t end = m_src.find('}', m_pos + 3);
        if (end == std::string_view::npos) {
            error("invalid property escape");
            return std::nullopt;
        }
        const std::string_view body = m_src.substr(m_pos + 3, end - m_pos - 3);
        m_pos = end + 1;
        std::string_view key;
        std::string_view value = body;
        if (const size_t eq = body.find('='); eq != std::string_view::npos) {
            key = body.substr(0, eq);
            value = body.substr(eq + 1);
        }
        if (value.empty() || !std::all_of(value.begin(), value.end(), is_property_name_char)) {
            error("invalid property name");
            return std::nullopt;
        }
        std::string name;
        if (key.empty() || key == "General_Category" || key == "gc") {
            name = std::string(short_category_name(value).value_or(value));
        } else if (key == "Script" || key == "sc") {
            name = "sc:" + std::string(value);
        } else if (key == "Script_Extensions" || key == "scx") {
            name = "scx:" + std::string(value);
        } else {
            error("invalid property name");
            return std::nullopt;
        }
        return std::string(negated ? "\\P{" : "\\p{") + name + "}";
    }

    void atom_escape() {
        const char c = peek(1);
        if (c >= '1' && c <= '9') {
            ++m_pos;
            const uint64_t number = *decimal();
            if (number > static_cast<uint64_t>(m_group_count))
                return error("invalid back reference");
            m_out += "\\g{" + std::to_string(number) + "}";
            return;
        }
        if (c == 'k') {
            if (peek(2) != '<')
                return error("invalid named reference");
            const size_t end = m_src.find('>', m_pos + 3);
            if (end == std::string_view::npos)
                return error("invalid named reference");
            const std::string name(m_src.substr(m_pos + 3, end - m_pos - 3));
            m_pos = end + 1;
            return named_reference(name);
        }
        if (c == 'd' || c == 'D' || c == 'w' || c == 'W') {
            m_out += m_src.substr(m_pos, 2);
            m_pos += 2;
            return;
        }
        if (c == 's' || c == 'S') {
            m_pos += 2;
            m_out += std::string(c == 's' ? "[" : "[^") + std::string(js_space_ranges) + "]";
            return;
        }
        if (c == 'p' || c == 'P') {
            if (auto property = property_escape())
                m_out += *property;
            return;
        }
        if (auto cp = character_escape()) {
            m_out += code_point_text(*cp);
            return;
        }
        if (!failed())
            error("invalid escape in regular expression");
    }

    void named_reference(const std::string& name) {
        // Every name is known from the first pass; the number is looked up on the second,
        // for forward references too.
        int number = 0;
        for (const auto& [known, index] : m_name_numbers) {
            if (known == name)
                number = index;
        }
        if (number == 0) {
            number = forward_group_number(name);
            if (number == 0)
                return error("invalid named reference");
        }
        m_out += "\\g{" + std::to_string(number) + "}";
    }

    int forward_group_number(const std::string& name) const {
        int number = 0;
        int class_depth = 0;
        for (size_t i = 0; i < m_src.size(); ++i) {
            const char c = m_src[i];
            if (c == '\\') {
                ++i;
            } else if (c == '[') {
                ++class_depth;
            } else if (c == ']' && class_depth > 0) {
                --class_depth;
            } else if (c == '(' && class_depth == 0) {
                if (m_src.substr(i).starts_with("(?<") && i + 3 < m_src.size() &&
                    m_src[i + 3] != '=' && m_src[i + 3] != '!') {
                    ++number;
                    if (m_src.substr(i + 3).starts_with(name + ">"))
                        return number;
                } else if (i + 1 >= m_src.size() || m_src[i + 1] != '?') {
                    ++number;
                }
            }
        }
        return 0;
    }

    // ---- Character classes in the "v" flag's syntax ----

    std::string character_class() {
        const bool negated = peek() == '^' && !at_end();
        if (negated)
            ++m_pos;
        ClassSet set = class_contents();
        if (failed())
            return {};
        if (peek() != ']' || at_end()) {
            error("unterminated character class");
            return {};
        }
        ++m_pos;
        return emit(set, negated);
    }

    static bool is_class_syntax_character(char c) {
        return std::string_view("()[]{}/-\\|").find(c) != std::string_view::npos;
    }

    static bool is_reserved_double_punctuator(std::string_view text) {
        if (text.size() < 2 || text[0] != text[1])
            return false;
        return std::string_view("&!#$%*+,.:;<=>?@^`~").find(text[0]) != std::string_view::npos;
    }

    ClassSet class_contents() {
        ClassSet set;
        if (peek() == ']')
            return set;
        ClassItem first = class_operand_or_range(true);
        if (failed())
            return set;
        if (starts_with("&&") || starts_with("--")) {
            const bool intersection = starts_with("&&");
            std::vector<ClassItem> operands{first};
            while (!failed() && (starts_with(intersection ? "&&" : "--"))) {
                m_pos += 2;
                if (intersection && peek() == '&') {
                    error("invalid set operation in character class");
                    return set;
                }
                operands.push_back(class_operand_or_range(false));
            }
            if (peek() != ']') {
                error("mixed set operations in character class");
                return set;
            }
            set.items.push_back(combine(operands, intersection));
            return set;
        }
        set.items.push_back(first);
        while (!failed() && !at_end() && peek() != ']') {
            if (starts_with("&&") || starts_with("--")) {
                error("set operation mixed with a union in character class");
                return set;
            }
            set.items.push_back(class_operand_or_range(true));
        }
        return set;
    }

    // Intersection and subtraction consume one code point that every (or only the first)
    // operand matches; lookaheads test the other operands at the same place.
    static ClassItem combine(const std::vector<ClassItem>& operands, bool intersection) {
        std::string text = "(?:";
        for (size_t i = 1; i < operands.size(); ++i) {
            text += intersection ? "(?=" : "(?!";
            text += item_expression(operands[i]);
            text += ")";
        }
        text += item_expression(operands[0]) + ")";
        return {ClassItem::expression, text, 1};
    }

    static std::string item_expression(const ClassItem& item) {
        return item.kind == ClassItem::bracketable ? "[" + item.text + "]" : item.text;
    }

    ClassItem class_operand_or_range(bool allow_range) {
        if (peek() == '[') {
            ++m_pos;
            const std::string nested = character_class();
            return {ClassItem::expression, nested, 1};
        }
        if (starts_with("\\q{"))
            return class_string_disjunction();
        if (peek() == '\\') {
            const char c = peek(1);
            if (c == 'd' || c == 'D' || c == 'w' || c == 'W') {
                const std::string text(m_src.substr(m_pos, 2));
                m_pos += 2;
                return {ClassItem::bracketable, text, 1};
            }
            if (c == 's') {
                m_pos += 2;
                return {ClassItem::bracketable, std::string(js_space_ranges), 1};
            }
            if (c == 'S') {
                m_pos += 2;
                return {ClassItem::expression, "[^" + std::string(js_space_ranges) + "]", 1};
            }
            if (c == 'p' || c == 'P') {
                auto property = property_escape();
                return {ClassItem::bracketable, property.value_or(""), 1};
            }
        }
        auto low = class_set_character();
        if (!low)
            return {};
        if (allow_range && peek() == '-' && peek(1) != '-' && peek(1) != ']') {
            ++m_pos;
            auto high = class_set_character();
            if (!high)
                return {};
            if (*high < *low) {
                error("range out of order in character class");
                return {};
            }
            return {ClassItem::bracketable, code_point_text(*low) + "-" + code_point_text(*high),
                    1};
        }
        return {ClassItem::bracketable, code_point_text(*low), 1};
    }

    std::optional<char32_t> class_set_character() {
        if (at_end()) {
            error("unterminated character class");
            return std::nullopt;
        }
        if (peek() == '\\') {
            const char c = peek(1);
            if (c == 'b') {
                m_pos += 2;
                return U'\b';
            }
            if (std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos && c != '\0') {
                m_pos += 2;
                return static_cast<char32_t>(c);
            }
            if (auto cp = character_escape())
                return cp;
            if (!failed())
                error("invalid escape in character class");
            return std::nullopt;
        }
        if (is_reserved_double_punctuator(m_src.substr(m_pos, 2))) {
            error("reserved double punctuator in character class");
            return std::nullopt;
        }
        if (is_class_syntax_character(peek())) {
            error("unescaped syntax character in character class");
            return std::nullopt;
        }
        return next_code_point(m_src, m_pos);
    }

    // \q{abc|d}: strings inside a class, tried longest first as JavaScript does.
    ClassItem class_string_disjunction() {
        m_pos += 3;
        std::vector<std::pair<size_t, std::string>> strings(1);
        while (!failed() && peek() != '}') {
            if (at_end()) {
                error("unterminated \\q{}");
                return {};
            }
            if (peek() == '|') {
                ++m_pos;
                strings.emplace_back();
                continue;
            }
            auto cp = class_set_character();
            if (!cp)
                return {};
            strings.back().first += 1;
            strings.back().second += code_point_text(*cp);
        }
        ++m_pos;
        std::stable_sort(strings.begin(), strings.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string text = "(?:";
        for (size_t i = 0; i < strings.size(); ++i) {
            if (i > 0)
                text += '|';
            text += strings[i].second;
        }
        text += ")";
        return {ClassItem::expression, text, 2};
    }

    std::string emit(const ClassSet& set, bool negated) {
        std::string bracket;
        std::vector<std::string> alternatives;
        for (const ClassItem& item : set.items) {
            if (item.kind == ClassItem::bracketable) {
                bracket += item.text;
            } else {
                alternatives.push_back(item.text);
            }
        }
        if (alternatives.empty()) {
            if (bracket.empty())
                return negated ? "(?s:.)" : "(?!)";
            return (negated ? "[^" : "[") + bracket + "]";
        }
        std::string expression = "(?:";
        for (const auto& alternative : alternatives)
            expression += alternative + "|";
        if (!bracket.empty()) {
            expression += "[" + bracket + "]";
        } else {
            expression.pop_back();
        }
        expression += ")";
        if (negated)
            return "(?:(?!" + expression + ")(?s:.))";
        return expression;
    }

    std::string_view m_src;
    size_t m_pos = 0;
    std::string m_out;
    std::string m_error;
    int m_group_count = 0;
    int m_groups_seen = 0;
    std::set<std::string> m_names;
    std::vector<std::pair<std::string, int>> m_name_numbers;
    bool m_lone_surrogate = false;
};

}  // namespace

Result<std::string> translate_ecma_regex(std::string_view pattern) {
    Translator translator(pattern);
    return translator.run();
}

}  // namespace platform::url
