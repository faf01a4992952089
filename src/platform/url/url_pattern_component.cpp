/*
 * Compiles one pattern component text into an anchored regular expression with group names, and
 * decides test and exec against it. compile parses the text into parts with the given encoding
 * callback, generates the expression and names, and records the normalized pattern string. A
 * component made of a single bare full wildcard, or only of unmodified fixed text in a
 * case-sensitive pattern, gets a shortcut. test and exec consult the shortcut first and run the
 * expression only when there is none.
 */
#include "url/url_pattern_component.hpp"

namespace platform::url {

Result<std::shared_ptr<const CompiledComponent>> CompiledComponent::compile(
    std::string_view input, const EncodingCallback& encode, const PatternOptions& options) {
    const std::vector<Part> parts = TRY(parse_pattern_string(input, options, encode));
    RegexAndNames generated = generate_regex_and_names(parts, options);
    Regex regex =
        TRY(Regex::compile(generated.regex, options.ignore_case ? CaseSensitivity::insensitive
                                                                : CaseSensitivity::sensitive));
    bool has_regexp_groups = false;
    for (const Part& part : parts) {
        if (part.type == PartType::regexp)
            has_regexp_groups = true;
    }
    auto component = std::shared_ptr<CompiledComponent>(new CompiledComponent(
        generate_pattern_string(parts, options), std::move(regex), std::move(generated.names),
        std::move(generated.empty_means_unset), has_regexp_groups));

    // Only a lone full wildcard with no prefix, suffix or modifier qualifies; "*?" carries a
    // modifier and keeps the expression.
    const bool single_wildcard = parts.size() == 1 && parts[0].type == PartType::full_wildcard &&
                                 parts[0].prefix.empty() && parts[0].suffix.empty() &&
                                 parts[0].modifier == PartModifier::none;
    // Exact comparison is used only when case matters; with ignore_case, "Foo" must still match
    // "foo" through the case-insensitive expression.
    bool only_text = !options.ignore_case;
    for (const Part& part : parts) {
        if (part.type != PartType::fixed_text || part.modifier != PartModifier::none) {
            only_text = false;
            break;
        }
        // Fixed parts are concatenated as the loop goes. If a later part breaks only_text, the
        // partial text stays unused because the shortcut remains none.
        component->m_exact_text += part.value;
    }
    if (single_wildcard) {
        component->m_shortcut = Shortcut::anything;
    } else if (only_text) {
        component->m_shortcut = Shortcut::exact_text;
    }
    return std::shared_ptr<const CompiledComponent>(std::move(component));
}

Result<bool> CompiledComponent::test(std::string_view input) const {
    switch (m_shortcut) {
        case Shortcut::anything:
            return true;
        case Shortcut::exact_text:
            return input == m_exact_text;
        case Shortcut::none:
            break;
    }
    return m_regex.match(input);
}

Result<std::optional<UrlPatternComponentResult>> CompiledComponent::exec(
    std::string_view input) const {
    UrlPatternComponentResult result;
    result.input = std::string(input);
    if (m_shortcut == Shortcut::anything) {
        // The lone wildcard is the only group, reported under the first name with the whole input
        // as its value.
        result.groups.emplace_back(m_names[0], std::string(input));
        return result;
    }
    if (m_shortcut == Shortcut::exact_text) {
        if (input != m_exact_text)
            return std::optional<UrlPatternComponentResult>();
        // Plain text has no groups, so a match reports only the input.
        return result;
    }
    std::vector<std::optional<std::string>> captures;
    if (!TRY(m_regex.match(input, &captures)))
        return std::optional<UrlPatternComponentResult>();
    // Groups nested inside a custom expression, such as "(?<x>a)", capture too but have no
    // name of the pattern's own; only the pattern's groups are reported.
    for (size_t i = 0; i < m_names.size(); ++i) {
        // A name with no corresponding capture is reported as not taking part.
        std::optional<std::string> value = i < captures.size() ? captures[i] : std::nullopt;
        // For a group flagged in m_empty_means_unset, an empty capture "" is reported as no value
        // instead of the empty string.
        if (m_empty_means_unset[i] && value && value->empty())
            value.reset();
        result.groups.emplace_back(m_names[i], std::move(value));
    }
    return result;
}

// Tries each of the six special scheme names as input. An undecided test fails the call rather
// than counting as no.
Result<bool> CompiledComponent::matches_a_special_scheme() const {
    for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (TRY(test(scheme)))
            return true;
    }
    return false;
}

}  // namespace platform::url
