// Label globs: whole label, case-sensitive, the usual wildcard syntax.
#include <gtest/gtest.h>

#include <string>

#include "acl/glob.hpp"

namespace {

// Each case pairs a pattern with one label and whether the whole label must match. The label is a
// std::string so it can hold an embedded NUL, as in "main\0x", which is built with an explicit
// length of 6.
struct GlobCase {
    const char* pattern;
    std::string label;
    bool matches;
};

class GlobMatchTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatchTest, MatchesWholeLabel) {
    const GlobCase& c = GetParam();
    // A pattern that fails to compile stops the case through the ASSERT, with the compile error's
    // message, instead of counting as a non-match. So every pattern in the table must be valid.
    auto glob = platform::acl::Glob::compile(c.pattern);
    ASSERT_TRUE(glob.has_value()) << glob.error().message;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

INSTANTIATE_TEST_SUITE_P(Labels, GlobMatchTest,
                         ::testing::Values(
                             // No wildcard: exactly the label.
                             GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                             GlobCase{"main", "MAIN", false}, GlobCase{"main", "main2", false},
                             GlobCase{"main", "mainwindow", false}, GlobCase{"main", "mai", false},
                             GlobCase{"main", "", false}, GlobCase{"main", " main", false},
                             GlobCase{"main", std::string("main\0x", 6), false},
                             // "*" and "**" cross every character, "/" and a leading "." included.
                             GlobCase{"*", "anything", true}, GlobCase{"*", "", true},
                             GlobCase{"main-*", "main-2", true}, GlobCase{"main-*", "main-", true},
                             GlobCase{"main-*", "main", false}, GlobCase{"*-main", "Main", false},
                             GlobCase{"**", "a/b/c", true}, GlobCase{"a*", "a/b", true},
                             GlobCase{"*", ".hidden", true},
                             // "?" is one character.
                             GlobCase{"?", "a", true}, GlobCase{"?", "", false},
                             GlobCase{"?", "ab", false}, GlobCase{"w?n", "win", true},
                             // Bracket classes, negated classes and ranges.
                             GlobCase{"[ab]c", "ac", true}, GlobCase{"[ab]c", "cc", false},
                             GlobCase{"[!ab]c", "cc", true}, GlobCase{"[!ab]c", "ac", false},
                             GlobCase{"win[0-9]", "win7", true},
                             GlobCase{"win[0-9]", "winx", false},
                             // An escaped wildcard is a plain character.
                             GlobCase{"\\*", "*", true}, GlobCase{"\\*", "a", false}),
                         [](const ::testing::TestParamInfo<GlobCase>& param) {
                             // Cases are named by index because patterns such as "*", "?" and
                             // "[ab]c" contain characters that gtest does not accept in test
                             // names.
                             return "case" + std::to_string(param.index);
                         });

TEST(GlobCompile, RefusesPatternsThatCouldNeverMeanWhatTheySay) {
    // The first pattern ends in a lone backslash, which has nothing to escape. The second is built
    // with length 5, so it holds a NUL between "ma" and "in". Compile must refuse both, and its
    // message must contain "invalid glob pattern".
    for (const std::string& pattern : {std::string("main\\"), std::string("ma\0in", 5)}) {
        auto glob = platform::acl::Glob::compile(pattern);
        ASSERT_FALSE(glob.has_value());
        EXPECT_NE(glob.error().message.find("invalid glob pattern"), std::string::npos);
    }
    // In C++ source, "main\\\\" is the pattern main followed by an escaped backslash. Unlike
    // "main\\", that escape is complete, so it compiles.
    EXPECT_TRUE(platform::acl::Glob::compile("main\\\\").has_value());
}

}  // namespace
