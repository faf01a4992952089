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
    return std::shared_ptr<const CompiledComponent>(new CompiledComponent(
        generate_pattern_string(parts, options), std::move(regex), std::move(generated.names),
        std::move(generated.empty_means_unset), has_regexp_groups));
}

std::optional<UrlPatternComponentResult> CompiledComponent::exec(std::string_view input) const {
    std::vector<std::optional<std::string>> captures;
    if (!m_regex.match(input, &captures))
        return std::nullopt;
    UrlPatternComponentResult result;
    result.input = std::string(input);
    // Groups nested inside a custom expression, such as "(?<x>a)", capture too but have no
    // name of the pattern's own; only the pattern's groups are reported.
    for (size_t i = 0; i < m_names.size(); ++i) {
        std::optional<std::string> value = i < captures.size() ? captures[i] : std::nullopt;
        if (m_empty_means_unset[i] && value && value->empty())
            value.reset();
        result.groups.emplace_back(m_names[i], std::move(value));
    }
    return result;
}

bool CompiledComponent::matches_a_special_scheme() const {
    for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (test(scheme))
            return true;
    }
    return false;
}

}  // namespace platform::url
