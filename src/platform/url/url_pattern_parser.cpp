/*
 * Turns a tokenized pattern string into a list of parts, then renders that list as a regular
 * expression or as pattern text again. PatternParser walks the tokens once, collecting adjacent
 * literal text in a pending buffer. It flushes that buffer as one encoded fixed_text part before
 * any group is added, so text and groups stay in source order. generate_regex_and_names builds an
 * anchored expression with one capture per non-fixed part and lists the names in capture order.
 * generate_pattern_string writes each part back, adding braces or backslashes only where the plain
 * form would read differently. The options supply the delimiter that a segment wildcard stops at
 * and the automatic prefix of a group.
 */
#include "url/url_pattern_parser.hpp"

#include <optional>

#include "url/url_pattern_tokenizer.hpp"
#include "url/utf8.hpp"

namespace platform::url {

namespace {

// Serves both as the expression for "*" and as the value that marks a custom regexp as a full
// wildcard.
constexpr std::string_view kFullWildcardRegexp = ".*";

// Lazy run of non-delimiter characters; with delimiter "/" this gives "[^\/]+?", since
// escape_regexp_string escapes '/'.
std::string segment_wildcard_regexp(const PatternOptions& options) {
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string modifier_text(PartModifier modifier) {
    switch (modifier) {
        case PartModifier::optional:
            return "?";
        case PartModifier::zero_or_more:
            return "*";
        case PartModifier::one_or_more:
            return "+";
        case PartModifier::none:
            return "";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

// Single-use parser: `run` consumes `m_tokens` left to right through `m_index` and moves `m_parts`
// out at the end.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                  const EncodingCallback& encode)
        : m_tokens(std::move(tokens)),
          m_options(options),
          m_encode(encode),
          m_segment_wildcard(segment_wildcard_regexp(options)) {}

    // Each turn tries, in order: an optional character followed by a name or regexp group; a lone
    // character or escaped character as fixed text; a "{...}" group; and finally the end token.
    // Anything else fails.
    Result<std::vector<Part>> run() {
        while (m_index < m_tokens.size()) {
            const Token* char_token = consume(TokenType::character);
            const Token* name_token = consume(TokenType::name);
            const Token* regexp_or_wildcard = consume_regexp_or_wildcard(name_token);
            // With pathname options, "/:id" keeps "/" as the group's prefix because it equals
            // options.prefix. With "-:id" the "-" becomes fixed text instead.
            if (name_token || regexp_or_wildcard) {
                std::string prefix = char_token ? char_token->value : "";
                if (!prefix.empty() && prefix != m_options.prefix) {
                    m_pending_fixed += prefix;
                    prefix.clear();
                }
                TRY_VOID(flush_pending_fixed());
                const Token* modifier = consume_modifier();
                TRY_VOID(add_part(prefix, name_token, regexp_or_wildcard, "", modifier));
                continue;
            }
            // A character not followed by a name or regexp is plain text, as is an escaped
            // character.
            const Token* fixed = char_token ? char_token : consume(TokenType::escaped_char);
            if (fixed) {
                m_pending_fixed += fixed->value;
                continue;
            }
            if (consume(TokenType::open)) {
                // Inside braces come prefix text, an optional name and/or regexp, then suffix
                // text, and a "}" is required.
                const std::string prefix = consume_text();
                const Token* group_name = consume(TokenType::name);
                const Token* group_regexp = consume_regexp_or_wildcard(group_name);
                const std::string suffix = consume_text();
                if (!consume(TokenType::close))
                    return fail("unterminated \"{\" group in pattern");
                const Token* modifier = consume_modifier();
                TRY_VOID(add_part(prefix, group_name, group_regexp, suffix, modifier));
                continue;
            }
            // Pending text is flushed first so that trailing literal text becomes a part before
            // the end token is checked.
            TRY_VOID(flush_pending_fixed());
            if (!consume(TokenType::end))
                return fail("unexpected character in pattern");
        }
        return std::move(m_parts);
    }

private:
    // Advances only on a type match. The returned pointer points into `m_tokens`, which is never
    // resized, so it stays valid for the parser's life.
    const Token* consume(TokenType type) {
        if (m_index >= m_tokens.size() || m_tokens[m_index].type != type)
            return nullptr;
        return &m_tokens[m_index++];
    }
    // "?" and "+" come as other_modifier tokens, while "*" is an asterisk token that counts as a
    // modifier here.
    const Token* consume_modifier() {
        if (const Token* token = consume(TokenType::other_modifier))
            return token;
        return consume(TokenType::asterisk);
    }
    // An asterisk is a wildcard only when no name precedes it, so ":id*" reads as a name with the
    // "*" modifier rather than a name followed by a wildcard.
    const Token* consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = consume(TokenType::regexp);
        if (!name_token && !token)
            token = consume(TokenType::asterisk);
        return token;
    }
    // Collects a run of character and escaped-character tokens and stops at the first other token;
    // the result may be empty.
    std::string consume_text() {
        std::string result;
        while (true) {
            const Token* token = consume(TokenType::character);
            if (!token)
                token = consume(TokenType::escaped_char);
            if (!token)
                return result;
            result += token->value;
        }
    }

    // The whole run of text is encoded at once into one part. If encoding fails, the error
    // propagates and the buffer is left as it was.
    Result<void> flush_pending_fixed() {
        if (m_pending_fixed.empty())
            return {};
        std::string encoded = TRY(m_encode(m_pending_fixed));
        m_pending_fixed.clear();
        m_parts.push_back(
            {PartType::fixed_text, std::move(encoded), PartModifier::none, "", "", ""});
        return {};
    }

    Result<void> add_part(const std::string& prefix, const Token* name_token,
                          const Token* regexp_or_wildcard, const std::string& suffix,
                          const Token* modifier_token) {
        PartModifier modifier = PartModifier::none;
        if (modifier_token) {
            if (modifier_token->value == "?")
                modifier = PartModifier::optional;
            if (modifier_token->value == "*")
                modifier = PartModifier::zero_or_more;
            if (modifier_token->value == "+")
                modifier = PartModifier::one_or_more;
        }
        // A group holding only text and no modifier, such as "{abc}", joins the surrounding fixed
        // text.
        if (!name_token && !regexp_or_wildcard && modifier == PartModifier::none) {
            m_pending_fixed += prefix;
            return {};
        }
        TRY_VOID(flush_pending_fixed());
        // A text-only group with a modifier, such as "{abc}?", becomes its own fixed part carrying
        // that modifier; "{}?" adds nothing.
        if (!name_token && !regexp_or_wildcard) {
            if (prefix.empty())
                return {};
            std::string encoded = TRY(m_encode(prefix));
            m_parts.push_back({PartType::fixed_text, std::move(encoded), modifier, "", "", ""});
            return {};
        }
        std::string regexp_value;
        if (!regexp_or_wildcard) {
            regexp_value = m_segment_wildcard;
        } else if (regexp_or_wildcard->type == TokenType::asterisk) {
            regexp_value = kFullWildcardRegexp;
        } else {
            regexp_value = regexp_or_wildcard->value;
        }
        PartType type = PartType::regexp;
        // A custom regexp equal to a wildcard's expression is stored as that wildcard, so
        // ":id(.*)" becomes a full_wildcard with an empty value.
        if (regexp_value == m_segment_wildcard) {
            type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == kFullWildcardRegexp) {
            type = PartType::full_wildcard;
            regexp_value.clear();
        }
        std::string name;
        if (name_token) {
            name = name_token->value;
        } else {
            // Unnamed groups are numbered "0", "1", … in order; the counter advances only for
            // them.
            name = std::to_string(m_next_numeric_name++);
        }
        for (const Part& part : m_parts) {
            if (part.name == name)
                return fail("duplicate group name \"" + name + "\" in pattern");
        }
        // The prefix and suffix are encoded like fixed text, but the regexp value is not.
        std::string encoded_prefix = TRY(m_encode(prefix));
        std::string encoded_suffix = TRY(m_encode(suffix));
        m_parts.push_back({type, std::move(regexp_value), modifier, std::move(name),
                           std::move(encoded_prefix), std::move(encoded_suffix)});
        return {};
    }

    std::vector<Token> m_tokens;
    // Held by reference, so the caller's options and callback must outlive the parser, as they do
    // in parse_pattern_string.
    const PatternOptions& m_options;
    const EncodingCallback& m_encode;
    // Cached so `add_part` can compare a regexp value against it.
    std::string m_segment_wildcard;
    std::vector<Part> m_parts;
    std::string m_pending_fixed;
    size_t m_index = 0;
    int m_next_numeric_name = 0;
};

// Generated names are decimal numbers, so a leading digit marks a group that had no custom name.
bool starts_with_ascii_digit(std::string_view text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

char32_t first_code_point(std::string_view text) {
    size_t pos = 0;
    return next_code_point(text, pos);
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last code point. The
// text must not be empty; the caller checks this before calling.
char32_t last_code_point(std::string_view text) {
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    size_t pos = start;
    return next_code_point(text, pos);
}

}  // namespace

// Each is {delimiter, prefix, ignore_case}: hostnames split at "." with no automatic prefix, and
// paths use "/" for both.
PatternOptions default_pattern_options() {
    return {"", "", false};
}
PatternOptions hostname_pattern_options() {
    return {".", "", false};
}
PatternOptions pathname_pattern_options() {
    return {"/", "/", false};
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               const EncodingCallback& encode) {
    auto tokens = TRY(tokenize(input, TokenizePolicy::strict));
    PatternParser parser(std::move(tokens), options, encode);
    return parser.run();
}

namespace {

// Because '.' does not match a line terminator, a prefix or suffix containing one could separate
// texts that the shortened "P(.*)S" and the standard form treat differently.
bool has_line_terminator(std::string_view text) {
    return text.find_first_of("\n\r") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// A back reference in a custom group ("\1", "\k<name>") reads what an earlier group took;
// the shorter forms below keep what each group matches, which such a reference could tell.
bool refers_back(const std::vector<Part>& parts) {
    for (const Part& part : parts) {
        if (part.type != PartType::regexp)
            continue;
        // Any backslash followed by 1–9 or 'k' counts, even one that is itself escaped. A hit only
        // turns shortening off for every part in the list.
        for (size_t i = 0; i + 1 < part.value.size(); ++i) {
            const char next = part.value[i + 1];
            if (part.value[i] == '\\' && ((next >= '1' && next <= '9') || next == 'k'))
                return true;
        }
    }
    return false;
}

bool repeats(PartModifier modifier) {
    return modifier == PartModifier::zero_or_more || modifier == PartModifier::one_or_more;
}

// A full wildcard that takes any text where it stands and that is always there: a wildcard
// right after it takes nothing, since this one, tried longest first, takes that text itself.
bool absorbs_what_follows(const Part& part) {
    // Only a required occurrence qualifies: with no prefix, or with a prefix and modifier none or
    // "+". An optional or "*" group with a prefix may be skipped, leaving text for the next
    // wildcard.
    return part.type == PartType::full_wildcard && part.suffix.empty() &&
           (part.prefix.empty() || part.modifier == PartModifier::none ||
            part.modifier == PartModifier::one_or_more);
}

}  // namespace

// The standard's expression for each part, except where it repeats a wildcard inside a
// repetition ("((?:.*)*)", "((?:[^/]+?)*)"): a backtracking matcher tries every way of
// splitting the text among the iterations before it gives up on a split, which takes time
// exponential in the text. Those parts get a form without the nested repetition that matches
// the same texts and captures, in the same order of preference, what the standard's form
// captures in a JavaScript engine:
// - "((?:.*)*)" and "((?:.*)+)" capture as "(.*)": each iteration takes all it can, so the
//   ends tried are the longest first, as for ".*" (a "+" may take nothing on its first turn).
// - "((?:[^/]+?)*)" captures as "([^/]*)" and "((?:[^/]+?)+)" as "([^/]+)": the greedy
//   repetition of one-character-first iterations tries the longest run first, then each
//   shorter one.
// - "P((?:.*)(?:SP(?:.*))*)S" captures as "P(.*)S" when S and P hold no line terminator: the
//   repeated "SP.*" reaches no text that the first ".*" does not, and is tried after it.
// - a full wildcard right after one that absorbs what follows always takes the empty text
//   (or, when optional, takes no part), so it becomes "()" or "()?".
// Segment wildcards with a prefix or suffix keep the standard's form: where the prefix and
// suffix hold the delimiter its iterations cannot overlap, and otherwise no shorter form
// keeps the captures.
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts,
                                       const PatternOptions& options, RegexForm form) {
    // The "^" here and the "$" appended at the end anchor the expression to the whole component.
    RegexAndNames result{"^", {}, {}};
    std::string& out = result.regex;
    // One back reference anywhere keeps every part in the standard form.
    const bool may_shorten = form == RegexForm::shortened && !refers_back(parts);
    for (size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                out += escape_regexp_string(part.value);
            } else {
                out +=
                    "(?:" + escape_regexp_string(part.value) + ")" + modifier_text(part.modifier);
            }
            continue;
        }
        // Fixed parts capture nothing, so names line up with capture groups in order.
        result.names.push_back(part.name);
        result.empty_means_unset.push_back(part.prefix.empty() && part.suffix.empty() &&
                                           part.modifier == PartModifier::optional);
        std::string value = part.value;
        if (part.type == PartType::segment_wildcard)
            value = segment_wildcard_regexp(options);
        if (part.type == PartType::full_wildcard)
            value = kFullWildcardRegexp;
        // At most one occurrence, so the value needs no inner non-capturing group.
        const bool single =
            part.modifier == PartModifier::none || part.modifier == PartModifier::optional;
        const bool affixed = !part.prefix.empty() || !part.suffix.empty();
        // For "**" the parts become "(.*)" then "()", giving "^(.*)()$".
        if (may_shorten && part.type == PartType::full_wildcard && !affixed && index > 0 &&
            absorbs_what_follows(parts[index - 1])) {
            out += part.modifier == PartModifier::optional ? "()?" : "()";
            continue;
        }
        // With delimiter "/", an unaffixed segment wildcard with "*" becomes "([^\/]*)" instead of
        // "((?:[^\/]+?)*)".
        if (may_shorten && !affixed && repeats(part.modifier)) {
            if (part.type == PartType::full_wildcard) {
                out += "(.*)";
                continue;
            }
            if (part.type == PartType::segment_wildcard) {
                out += "([^" + escape_regexp_string(options.delimiter) + "]" +
                       (part.modifier == PartModifier::zero_or_more ? "*" : "+") + ")";
                continue;
            }
        }
        if (!affixed) {
            if (single) {
                out += "(" + value + ")" + modifier_text(part.modifier);
            } else {
                out += "((?:" + value + ")" + modifier_text(part.modifier) + ")";
            }
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        // With pathname options "/:id?" gives "(?:\/([^\/]+?))?".
        if (single) {
            out += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier_text(part.modifier);
            continue;
        }
        // A repeated full wildcard with prefix "/" and modifier "+" becomes "(?:\/(.*))". The "*"
        // case additionally gets the trailing "?" below.
        if (may_shorten && part.type == PartType::full_wildcard &&
            !has_line_terminator(part.prefix) && !has_line_terminator(part.suffix)) {
            out += "(?:" + prefix + "(.*)" + suffix + ")";
        } else {
            // With pathname options "/:p+" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))": the
            // first iteration, then suffix and prefix before each further one.
            out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value +
                   "))*)" + suffix + ")";
        }
        if (part.modifier == PartModifier::zero_or_more)
            out += "?";
    }
    out += "$";
    return result;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
    std::string result;
    for (size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_pattern_string(part.value);
            } else {
                result +=
                    "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
            }
            continue;
        }
        // Numeric names were assigned by the parser, so they are not written; the group shows only
        // through its regexp or "*".
        const bool custom_name = !starts_with_ascii_digit(part.name);
        // Braces are needed whenever there is a suffix, or a prefix other than the automatic one.
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // Without braces the following text could lengthen the name: ":id" then "x" would read as
        // ":idx", so "{:id}x" is written. Likewise ":id" before an unnamed regexp would take that
        // regexp as its own.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next && next->prefix.empty() &&
            next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                needs_grouping = !next->value.empty() &&
                                 is_valid_name_code_point(first_code_point(next->value), false);
            } else {
                needs_grouping = starts_with_ascii_digit(next->name);
            }
        }
        // If fixed text ends with the prefix character, an unprefixed group after it would,
        // unbraced, take that character as its prefix when parsed again. For example "a/" then
        // ":id" is written "a/{:id}".
        if (!needs_grouping && part.prefix.empty() && previous &&
            previous->type == PartType::fixed_text && !previous->value.empty() &&
            !options.prefix.empty() &&
            last_code_point(previous->value) == first_code_point(options.prefix)) {
            needs_grouping = true;
        }
        if (needs_grouping)
            result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name)
            result += ":" + part.name;
        // A named segment wildcard needs nothing after its name; an unnamed one is written as its
        // regexp.
        if (part.type == PartType::regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::full_wildcard) {
            // An unnamed full wildcard is written "*" unless it directly follows an unbraced group
            // with no modifier, where "*" would read as that group's modifier. So ":id" followed
            // by "*" is written ":id(.*)".
            if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                                 previous->modifier != PartModifier::none || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(" + std::string(kFullWildcardRegexp) + ")";
            }
        }
        // escape_pattern_string leaves letters alone, so a suffix starting with a name code point
        // gets an explicit "\" to end the name, as in "{:id\x}".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false)) {
            result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping)
            result += "}";
        // The modifier goes after the closing brace so that it applies to the whole group.
        result += modifier_text(part.modifier);
    }
    return result;
}

std::string escape_pattern_string(std::string_view text) {
    std::string out;
    // Works byte by byte; the bytes of multi-byte UTF-8 code points are never in either set, so
    // they pass through unchanged.
    for (char c : text) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string escape_regexp_string(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace platform::url
