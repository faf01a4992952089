// URL Pattern: compiling a pattern from text or from a dictionary, in both case modes, and
// testing and executing it against URL texts and dictionaries. Every outcome must be a value;
// a pattern that compiles must give the same answer from test as from exec.
//
// Input: the first line is the pattern, the second the base URL (empty for none), the rest
// the inputs to test. A line that starts with a TAB is a dictionary of TAB-separated
// `name=value` entries (protocol, username, password, hostname, port, pathname, search, hash,
// baseURL).
#include <optional>
#include <string>
#include <utility>

#include "fuzz_input.hpp"
#include "url/url_pattern.hpp"

namespace {

using platform::url::UrlPattern;
using platform::url::UrlPatternInit;
using platform::url::UrlPatternInput;

using Member = std::optional<std::string> UrlPatternInit::*;
constexpr std::pair<std::string_view, Member> kMembers[] = {
    {"protocol", &UrlPatternInit::protocol}, {"username", &UrlPatternInit::username},
    {"password", &UrlPatternInit::password}, {"hostname", &UrlPatternInit::hostname},
    {"port", &UrlPatternInit::port},         {"pathname", &UrlPatternInit::pathname},
    {"search", &UrlPatternInit::search},     {"hash", &UrlPatternInit::hash},
    {"baseURL", &UrlPatternInit::base_url},
};

bool is_dictionary(std::string_view line) {
    return line.starts_with('\t');
}

UrlPatternInit dictionary_of(std::string_view line) {
    UrlPatternInit init;
    while (!line.empty()) {
        line.remove_prefix(1);  // the TAB
        const std::size_t end = line.find('\t');
        const std::string_view entry = line.substr(0, end);
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        for (const auto& [name, member] : kMembers) {
            if (entry.substr(0, equals) == name)
                init.*member = std::string(entry.substr(equals + 1));
        }
    }
    return init;
}

UrlPatternInput input_of(std::string_view line) {
    if (is_dictionary(line))
        return dictionary_of(line);
    return std::string(line);
}

void run(const UrlPattern& pattern, const std::vector<std::string_view>& lines,
         std::optional<std::string_view> base) {
    (void)pattern.has_regexp_groups();
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const UrlPatternInput input = input_of(lines[i]);
        for (auto input_base : {std::optional<std::string_view>(), base}) {
            auto tested = pattern.test(input, input_base);
            auto executed = pattern.exec(input, input_base);
            fuzz::require(tested.has_value() == executed.has_value(), "test and exec fail alike");
            if (tested) {
                fuzz::require(*tested == executed->has_value(), "test and exec match alike");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> lines = fuzz::lines_of(fuzz::text_of(data, size));
    if (lines.empty())
        return 0;
    std::optional<std::string_view> base;
    if (lines.size() > 1 && !lines[1].empty())
        base = lines[1];
    for (bool ignore_case : {false, true}) {
        const UrlPattern::Options options{.ignore_case = ignore_case};
        auto pattern = is_dictionary(lines[0])
                           ? UrlPattern::create(dictionary_of(lines[0]), options)
                           : UrlPattern::create(lines[0], base, options);
        if (pattern)
            run(*pattern, lines, base);
    }
    return 0;
}
