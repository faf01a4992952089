// ECMAScript regular expressions as URL patterns use them, run by PCRE2: JavaScript's syntax
// rules and its meaning of classes and anchors, where PCRE2's own would differ.
#include <gtest/gtest.h>

#include "url/regex.hpp"

using platform::url::CaseSensitivity;
using platform::url::Regex;

namespace {

TEST(EcmaRegex, RefusesWhatJavaScriptRefuses) {
    for (const char* pattern : {"(?R)",
                                "\\H",
                                "\\h",
                                "\\K",
                                "\\Qa\\E",
                                "a++",
                                "a**",
                                "a{2,1}",
                                "a{",
                                "{1}",
                                "]",
                                "}",
                                "(?|a)",
                                "(?>a)",
                                "(?#note)",
                                "\\m",
                                "\\1",
                                "\\k<nope>(?<yes>a)",
                                "[a-]",
                                "[(]",
                                "[a&&&b]",
                                "[a--b&&c]",
                                "(?<a>x)(?<a>y)",
                                "(a",
                                "a)",
                                "\\u{110000}",
                                "\\c1",
                                "\\00",
                                "(?=a)*",
                                "[\\B]",
                                "\\uD800"}) {
        SCOPED_TRACE(pattern);
        auto regex = Regex::compile(pattern, CaseSensitivity::sensitive);
        ASSERT_FALSE(regex);
        EXPECT_FALSE(regex.error().message.empty());
    }
}

TEST(EcmaRegex, MatchesWithJavaScriptMeaning) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    };
    const Case cases[] = {
        {"^a$", "a", true},
        {"^a$", "a\n", false},  // "$" is the end of the input, not before a final newline
        {"^.$", "\n", false},
        {"^.$", "\xE2\x80\xA8", false},  // U+2028 is a line terminator
        {"^.$", "\xC3\xA9", true},
        {"^\\d$", "7", true},
        {"^\\d$", "\xD9\xA3", false},  // ARABIC-INDIC DIGIT THREE: \d is ASCII only
        {"^\\w+$", "abc_9", true},
        {"^\\w$", "\xC3\xA9", false},
        {"^\\s$", "\xC2\xA0", true},  // no-break space is white space in JavaScript
        {"^\\S$", "\xC2\xA0", false},
        {"^[\\s]$", "\xE3\x80\x80", true},
        {"^\\p{Letter}$", "\xC3\xA9", true},
        {"^\\p{Lu}$", "\xC3\xA9", false},
        {"^\\p{Script=Greek}$", "\xCE\xB1", true},
        {"^[\\p{L}--[a-z]]$", "A", true},
        {"^[\\p{L}--[a-z]]$", "a", false},
        {"^[\\d&&[0-4]]$", "3", true},
        {"^[\\d&&[0-4]]$", "7", false},
        {"^[\\q{abc|d}]$", "abc", true},
        {"^[^a-c]$", "d", true},
        {"^[^a-c]$", "b", false},
        {"^[^]$", "\n", true},
        {"^[]$", "", false},
        {"^\\u0041\\u{1F6B2}\\x41$",
         "A\xF0\x9F\x9A\xB2"
         "A",
         true},
        {"^\\uD83D\\uDEB2$", "\xF0\x9F\x9A\xB2", true},
        {"^(a)?\\1b$", "b", true},  // a reference to a group that took no part is empty
        {"^\\k<x>(?<x>a)$", "a", true},
        {"^(?<x>a)\\k<x>$", "aa", true},
        {"^a{2,3}$", "aaa", true},
        {"^(?i:a)b$", "Ab", true},
        {"^(?<=^)a(?=b)b$", "ab", true},
        {"^\\/\\.\\*$", "/.*", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
        auto regex = Regex::compile(c.pattern, CaseSensitivity::sensitive);
        ASSERT_TRUE(regex) << regex.error().message;
        EXPECT_EQ(regex->match(c.subject), c.matches);
    }
}

TEST(EcmaRegex, IgnoresCaseAcrossUnicodeWhenAsked) {
    auto regex = Regex::compile("^caf\\u00e9/[a-z]+$", CaseSensitivity::insensitive);
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->match("CAF\xC3\x89/ABC"), true);
    auto sensitive = Regex::compile("^caf\\u00e9$", CaseSensitivity::sensitive);
    ASSERT_TRUE(sensitive);
    EXPECT_EQ(sensitive->match("CAF\xC3\x89"), false);
}

TEST(EcmaRegex, ReportsGroupsThatTookNoPartAsUnset) {
    auto regex = Regex::compile("^(a)|(b)$", CaseSensitivity::sensitive);
    ASSERT_TRUE(regex);
    std::vector<std::optional<std::string>> groups;
    ASSERT_EQ(regex->match("b", &groups), true);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], std::nullopt);
    EXPECT_EQ(groups[1], "b");
}

}  // namespace
