// Wildcards and named groups with modifiers ("**", ":name*", ":name+", "{a*b}+", runs of
// stars) on long inputs: each gives the groups that the same pattern's regular expression
// gives in a JavaScript engine (worked out by hand from the ECMAScript matching rules), and
// decides promptly. A page chooses its own host and path, so it may pick inputs that make a
// backtracking matcher explore every way of splitting them.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "url/regex.hpp"
#include "url/url_pattern.hpp"
#include "url/url_pattern_parser.hpp"

using platform::url::CaseSensitivity;
using platform::url::PatternOptions;
using platform::url::Regex;
using platform::url::RegexForm;
using platform::url::UrlPattern;
using platform::url::UrlPatternComponentResult;
using platform::url::UrlPatternInput;
using platform::url::UrlPatternResult;

namespace {

using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;

enum class Component { hostname, pathname, search };

struct Case {
    std::string pattern;
    std::string url;
    Component component;
    std::optional<Groups> groups;  // nullopt: no match
};

std::string repeat(std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Groups "0".."last": the first with `first`, the rest empty, as a run of wildcards after one
// that took the text gives.
Groups run_of_wildcards(std::string first, int last) {
    Groups groups{{"0", std::move(first)}};
    for (int i = 1; i <= last; ++i)
        groups.emplace_back(std::to_string(i), "");
    return groups;
}

const UrlPatternComponentResult& component_of(const UrlPatternResult& result, Component c) {
    switch (c) {
        case Component::hostname:
            return result.hostname;
        case Component::pathname:
            return result.pathname;
        case Component::search:
            break;
    }
    return result.search;
}

std::vector<Case> cases() {
    const std::string host_tail = ".internal.example-company.com";
    const std::string t30 = repeat("t", 30);
    const std::string x30 = repeat("x", 30);
    const std::string a300 = repeat("a", 300);
    const std::string stars55 = repeat("*", 55);  // 27 "**" and one "*": groups 0..27
    return {
        {"https://**" + host_tail, "https://a" + host_tail + "/", Component::hostname,
         Groups{{"0", "a"}}},
        {"https://**" + host_tail, "https://" + repeat("b.", 40) + "a" + host_tail + "/",
         Component::hostname, Groups{{"0", repeat("b.", 40) + "a"}}},
        {"https://**" + host_tail, "https://internal.example-company.com/", Component::hostname,
         std::nullopt},
        {"https://**" + host_tail, "https://a" + host_tail + ".evil/", Component::hostname,
         std::nullopt},
        {"https://*+" + host_tail, "https://a" + host_tail + "/", Component::hostname,
         Groups{{"0", "a"}}},
        {"https://(.*)*" + host_tail, "https://a" + host_tail + "/", Component::hostname,
         Groups{{"0", "a"}}},
        {"https://" + stars55 + host_tail, "https://a" + host_tail + "/", Component::hostname,
         run_of_wildcards("a", 27)},
        {"https://*.*.*.*.*.example.com", "https://" + repeat("a.", 60) + "example.org/",
         Component::hostname, std::nullopt},
        {"https://*.*.*.*.*.example.com", "https://" + repeat("a.", 60) + "example.com/",
         Component::hostname,
         Groups{{"0", repeat("a.", 55) + "a"}, {"1", "a"}, {"2", "a"}, {"3", "a"}, {"4", "a"}}},
        {"https://*?*.example.com", "https://a.example.com/", Component::hostname,
         Groups{{"0", "a"}, {"1", ""}}},
        {"https://:sub*" + host_tail, "https://" + a300 + host_tail + "/", Component::hostname,
         Groups{{"sub", a300}}},
        {"https://h/" + stars55 + "/end", "https://h/" + a300 + "/end", Component::pathname,
         run_of_wildcards(a300, 27)},
        {"https://h/" + stars55 + "/end", "https://h/" + a300 + "/en", Component::pathname,
         std::nullopt},
        {"https://h/(.*)*/end", "https://h/" + a300 + "/end", Component::pathname,
         Groups{{"0", a300}}},
        {"https://h/**/end", "https://h/" + repeat("a/", 100) + "end", Component::pathname,
         Groups{{"0", repeat("a/", 99) + "a"}}},
        {"https://h/x-:name*-" + t30, "https://h/x-a-" + t30, Component::pathname,
         Groups{{"name", "a"}}},
        {"https://h/x-:name*-" + t30, "https://h/x-" + repeat("a-", 20) + t30, Component::pathname,
         Groups{{"name", repeat("a-", 19) + "a"}}},
        {"https://h/x-:name*-" + t30, "https://h/x-" + repeat("a", 40) + "-" + repeat("t", 29),
         Component::pathname, std::nullopt},
        {"https://h/x-:name+-" + t30, "https://h/x-a-" + t30, Component::pathname,
         Groups{{"name", "a"}}},
        {"https://h/x-:name+-" + t30, "https://h/x--" + t30, Component::pathname, std::nullopt},
        {"https://h/x-:name*-" + t30, "https://h/x--" + t30, Component::pathname,
         Groups{{"name", ""}}},
        {"https://h/{a*b}+/" + t30, "https://h/aXbaYb/" + t30, Component::pathname,
         Groups{{"0", "XbaY"}}},
        {"https://h/{a*b}*/" + t30, "https://h//" + t30, Component::pathname,
         Groups{{"0", std::nullopt}}},
        {"https://h/p?:q*=" + x30, "https://h/p?a=" + x30, Component::search, Groups{{"q", "a"}}},
        {"https://h/p?:q+=" + x30, "https://h/p?a==" + x30, Component::search, Groups{{"q", "a="}}},
    };
}

TEST(UrlPatternWildcards, GiveTheStandardGroupsPromptlyOnLongInputs) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.pattern + " on " + c.url);
        const auto started = std::chrono::steady_clock::now();
        auto pattern = UrlPattern::create(c.pattern);
        ASSERT_TRUE(pattern) << pattern.error().message;
        auto tested = pattern->test(UrlPatternInput(c.url));
        auto executed = pattern->exec(UrlPatternInput(c.url));
        // Generous: only an exponential search takes this long.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        ASSERT_TRUE(tested) << tested.error().message;
        ASSERT_TRUE(executed) << executed.error().message;
        EXPECT_EQ(*tested, c.groups.has_value());
        ASSERT_EQ(executed->has_value(), c.groups.has_value());
        if (c.groups) {
            EXPECT_EQ(component_of(**executed, c.component).groups, *c.groups);
        }
    }
}

// A custom group that backtracks without end cannot give its groups within the matcher's
// budget: where the input matches, test and exec report that as an error, never as "no
// match"; where it cannot match at all they say so, since that needs no backtracking.
TEST(UrlPatternWildcards, AnUndecidableCustomGroupIsAnErrorNotAMismatch) {
    auto pattern = UrlPattern::create("https://h/x(a|a)*(a{30}[bc]|z)");
    ASSERT_TRUE(pattern) << pattern.error().message;
    const UrlPatternInput matching(std::string("https://h/x") + repeat("a", 60) + "b");
    auto tested = pattern->test(matching);
    auto executed = pattern->exec(matching);
    ASSERT_FALSE(tested);
    EXPECT_NE(tested.error().message.find("could not be matched"), std::string::npos)
        << tested.error().message;
    EXPECT_FALSE(executed);
    EXPECT_EQ(pattern->test(UrlPatternInput(std::string("https://h/x") + repeat("a", 60) + "d")),
              false);
    EXPECT_EQ(pattern->test(UrlPatternInput(std::string("https://h/xaaz"))), true);
    EXPECT_EQ(pattern->test(UrlPatternInput(std::string("https://h/xy"))), false);
}

// The shortened expressions against the standard's own, over random patterns of wildcards,
// named groups, modifiers and braces in the three kinds of component, on random inputs: both
// must match the same inputs with the same groups wherever the standard's form can be decided
// at all. PCRE2 runs both; on these expressions it prefers matches as a JavaScript engine does.
TEST(UrlPatternWildcards, ShortenedExpressionsCaptureWhatTheStandardFormsCapture) {
    const std::vector<std::string> pieces = {"*", "*", ":a", ":b", "/",    "-",     "x",    "{",
                                             "}", "?", "+",  "*",  "(.*)", "{x*-}", "{/:c}"};
    const std::string input_alphabet = "x-/.a";
    const PatternOptions kinds[] = {platform::url::pathname_pattern_options(),
                                    platform::url::hostname_pattern_options(),
                                    platform::url::default_pattern_options()};
    const auto as_is = [](std::string_view text) -> platform::Result<std::string> {
        return std::string(text);
    };
    std::mt19937 random(2102);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const PatternOptions& options = kinds[round % 3];
        std::string text;
        const int length = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        auto parts = platform::url::parse_pattern_string(text, options, as_is);
        if (!parts)
            continue;
        const auto standard =
            platform::url::generate_regex_and_names(*parts, options, RegexForm::standard);
        const auto shortened = platform::url::generate_regex_and_names(*parts, options);
        ASSERT_EQ(shortened.names, standard.names) << text;
        auto standard_regex = Regex::compile(standard.regex, CaseSensitivity::sensitive);
        auto shortened_regex = Regex::compile(shortened.regex, CaseSensitivity::sensitive);
        ASSERT_TRUE(standard_regex) << standard.regex << ": " << standard_regex.error().message;
        ASSERT_TRUE(shortened_regex) << shortened.regex << ": " << shortened_regex.error().message;
        for (int n = 0; n < 20; ++n) {
            std::string input;
            const int size = static_cast<int>(random() % 24);
            for (int i = 0; i < size; ++i)
                input += input_alphabet[random() % input_alphabet.size()];
            std::vector<std::optional<std::string>> want;
            std::vector<std::optional<std::string>> got;
            auto expected = standard_regex->match(input, &want);
            if (!expected)
                continue;
            auto actual = shortened_regex->match(input, &got);
            ASSERT_TRUE(actual) << shortened.regex << " on " << input;
            ASSERT_EQ(*actual, *expected) << text << ": " << shortened.regex << " against "
                                          << standard.regex << " on " << input;
            if (*expected) {
                EXPECT_EQ(got, want) << text << ": " << shortened.regex << " against "
                                     << standard.regex << " on " << input;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace
