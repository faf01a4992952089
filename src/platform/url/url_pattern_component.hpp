// One compiled URL Pattern component: its normalized pattern text, its regular expression
// and the names of its groups.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "url/regex.hpp"
#include "url/url_pattern.hpp"
#include "url/url_pattern_parser.hpp"

namespace platform::url {

class CompiledComponent {
public:
    static platform::Result<std::shared_ptr<const CompiledComponent>> compile(
        std::string_view input, const EncodingCallback& encode, const PatternOptions& options);

    const std::string& pattern_string() const { return m_pattern_string; }
    bool has_regexp_groups() const { return m_has_regexp_groups; }
    // Both fail when the expression cannot decide the input (see Regex::match).
    platform::Result<bool> test(std::string_view input) const;
    platform::Result<std::optional<UrlPatternComponentResult>> exec(std::string_view input) const;
    // Whether one of the special schemes ("http", "file", ...) matches this protocol pattern.
    platform::Result<bool> matches_a_special_scheme() const;

private:
    // Most components of real patterns are "*" or plain text; those are decided without
    // running the expression, which gives the same answer.
    enum class Shortcut { none, anything, exact_text };

    CompiledComponent(std::string pattern_string, Regex regex, std::vector<std::string> names,
                      std::vector<bool> empty_means_unset, bool has_regexp_groups)
        : m_pattern_string(std::move(pattern_string)),
          m_regex(std::move(regex)),
          m_names(std::move(names)),
          m_empty_means_unset(std::move(empty_means_unset)),
          m_has_regexp_groups(has_regexp_groups) {}

    std::string m_pattern_string;
    Regex m_regex;
    std::vector<std::string> m_names;
    std::vector<bool> m_empty_means_unset;
    bool m_has_regexp_groups;
    Shortcut m_shortcut = Shortcut::none;
    std::string m_exact_text;
};

}  // namespace platform::url
