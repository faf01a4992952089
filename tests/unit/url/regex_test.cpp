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
                                "\\uD800",
                                "\\P{RGI_Emoji}",
                                "[^\\p{RGI_Emoji}]",
                                "[^\\q{ab}]",
                                "[^\\q{}]",
                                "[^[\\p{Basic_Emoji}a]]"}) {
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

// Under "i" JavaScript folds the case of property classes, sets built from them and the word
// escapes, where PCRE2's caseless mode leaves \p, \P, \w and \b alone.
TEST(EcmaRegex, IgnoringCaseFoldsPropertiesAndSets) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool insensitive;
        bool matches;
    };
    const char* const kelvin = "\xE2\x84\xAA";  // KELVIN SIGN, which folds to "k"
    const char* const long_s = "\xC5\xBF";      // LATIN SMALL LETTER LONG S, folds to "s"
    const Case cases[] = {
        {"^\\p{Ll}$", "K", true, true},
        {"^\\p{Ll}$", "K", false, false},
        {"^\\p{Lu}$", "k", true, true},
        {"^\\p{Ll}$", kelvin, true, true},
        {"^\\p{Ll}$", "1", true, false},
        {"^(\\p{Ll})$", "K", true, true},
        {"^\\P{Ll}$", "K", true, false},  // the complement is taken after folding
        {"^\\P{Ll}$", "K", false, true},
        {"^\\P{Lu}$", "a", true, false},
        {"^\\P{Ll}$", "1", true, true},
        {"^[\\p{Ll}]$", "K", true, true},
        {"^[\\p{Ll}\\d]$", "Q", true, true},
        {"^[^\\p{Ll}]$", "K", true, false},
        {"^[^\\p{Ll}]$", "1", true, true},
        {"^[\\P{Ll}]$", "K", true, false},
        {"^[\\p{Lu}--[a-z]]$", "A", true, false},
        {"^[\\p{Lu}--[a-z]]$", "\xC3\xA9", true, true},
        {"^[\\p{Ll}&&\\p{Script=Greek}]$", "\xCE\xA3", true, true},
        {"^[\\p{Ll}&&\\p{Script=Greek}]$", "\xCE\xA3", false, false},
        {"^(?-i:\\p{Ll})$", "K", true, false},
        {"^(?i:\\p{Ll})$", "K", false, true},
        {"^\\w$", long_s, true, true},
        {"^\\w$", long_s, false, false},
        {"^[\\w]$", kelvin, true, true},
        {"^\\W$", long_s, true, false},
        {"^\\W$", "K", true, false},
        {"^[^\\w]$", kelvin, true, false},
        {"^a\\b\xC5\xBF$", "a\xC5\xBF", true, false},
        {"^a\\b\xC5\xBF$", "a\xC5\xBF", false, true},
        {"^a\\B\xC5\xBF$", "a\xC5\xBF", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject +
                     (c.insensitive ? " ignoring case" : ""));
        auto regex = Regex::compile(
            c.pattern, c.insensitive ? CaseSensitivity::insensitive : CaseSensitivity::sensitive);
        ASSERT_TRUE(regex) << regex.error().message;
        EXPECT_EQ(regex->match(c.subject), c.matches);
    }
}

// The "v" flag's properties of strings, from ICU's emoji data: whole sequences match, longest
// first.
TEST(EcmaRegex, PropertiesOfStringsMatchWholeEmojiSequences) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    };
    const Case cases[] = {
        {"^\\p{RGI_Emoji}$", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true},  // thumbs up, skin tone
        {"^\\p{RGI_Emoji}$", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},  // flag of France
        {"^\\p{RGI_Emoji}$",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", true},
        {"^\\p{RGI_Emoji}$", "a", false},
        {"^\\p{RGI_Emoji}$", "\xF0\x9F\x87\xAB", false},  // half a flag
        {"^[\\p{RGI_Emoji_Flag_Sequence}]$", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},
        {"^\\p{Emoji_Keycap_Sequence}$", "1\xEF\xB8\x8F\xE2\x83\xA3", true},
        {"^\\p{Basic_Emoji}$", "\xE2\x8C\x9A", true},
        {"^\\p{RGI_Emoji_ZWJ_Sequence}$", "\xF0\x9F\x91\x8D", false},
        {"^[\\p{RGI_Emoji}a]+$", "a\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
        for (auto sensitivity : {CaseSensitivity::sensitive, CaseSensitivity::insensitive}) {
            auto regex = Regex::compile(c.pattern, sensitivity);
            ASSERT_TRUE(regex) << regex.error().message;
            EXPECT_EQ(regex->match(c.subject), c.matches);
        }
    }
    auto negated = Regex::compile("\\P{RGI_Emoji}", CaseSensitivity::sensitive);
    ASSERT_FALSE(negated);
    EXPECT_NE(negated.error().message.find("cannot be negated"), std::string::npos);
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
