// The pattern-string parser of the URL Pattern Standard, and the two things made from its part
// list: the regular expression that matches a component and the normalized pattern text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace platform::url {

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type;
    std::string value;
    PartModifier modifier;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// How one component's patterns read: which code point ends a segment (":name" and "*" inside
// one segment) and which one is the automatic prefix of a group ("/" in paths).
struct PatternOptions {
    std::string delimiter;
    std::string prefix;
    bool ignore_case = false;
};

PatternOptions default_pattern_options();
PatternOptions hostname_pattern_options();
PatternOptions pathname_pattern_options();

// Canonicalizes the fixed text of a pattern; a failure makes the pattern invalid.
using EncodingCallback = std::function<platform::Result<std::string>(std::string_view)>;

platform::Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                         const PatternOptions& options,
                                                         const EncodingCallback& encode);

struct RegexAndNames {
    std::string regex;  // ECMAScript syntax
    std::vector<std::string> names;
    // Per name: the group is "(...)?" alone. JavaScript rejects an optional iteration that
    // matches nothing, so such a group is undefined where PCRE2 reports an empty match.
    std::vector<bool> empty_means_unset;
};

// `shortened` replaces the standard's nested repetitions of wildcards with forms that capture
// the same in linear time (see the definition); `standard` is the standard's text, kept to
// check the two against each other.
enum class RegexForm { shortened, standard };

RegexAndNames generate_regex_and_names(const std::vector<Part>& parts,
                                       const PatternOptions& options,
                                       RegexForm form = RegexForm::shortened);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// Escapes for the two syntaxes: pattern text ("+*?:{}()\") and regular expressions.
std::string escape_pattern_string(std::string_view text);
std::string escape_regexp_string(std::string_view text);

}  // namespace platform::url
