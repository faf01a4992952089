/*
 * Checks the SemVer parser and its two orderings against a shared conformance file and a few
 * hand-written cases. conformance() loads the JSON file once, and each conformance test walks one
 * named list in it: valid, invalid, three precedence lists and equal. must_parse records a failed
 * parse as a test failure and hands back a default SemVer, so a loop carries on to its remaining
 * cases. compare_precedence ignores build metadata, while compare_including_build and == take it
 * into account. The tests check that the build-aware order never disagrees with precedence.
 */
#include "base/semver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using platform::SemVer;

const nlohmann::json& conformance() {
    // The static local is built on the first call only. If the file is missing or malformed,
    // nlohmann::json::parse throws, and the test that first asked for the data fails.
    static const nlohmann::json data = [] {
        std::ifstream in(BRIVAN_CONFORMANCE_DIR "/semver/precedence.json");
        return nlohmann::json::parse(in);
    }();
    return data;
}

SemVer must_parse(const std::string& text) {
    auto v = SemVer::parse(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
    // The default SemVer only lets the caller go on after the failure has already been recorded by
    // the EXPECT above.
    return v ? *v : SemVer{};
}

TEST(SemVerConformance, ValidVersionsParseAndPrintUnchanged) {
    for (const auto& text : conformance()["valid"]) {
        auto v = SemVer::parse(text.get<std::string>());
        // gtest evaluates a streamed message only when the assertion fails, so v.error() is read
        // only when there is an error to read.
        ASSERT_TRUE(v) << text << ": " << v.error().message;
        EXPECT_EQ(v->to_string(), text.get<std::string>());
    }
}

TEST(SemVerConformance, InvalidVersionsAreRefusedWithAMessage) {
    for (const auto& text : conformance()["invalid"]) {
        auto v = SemVer::parse(text.get<std::string>());
        // As above, v->to_string() runs only when v unexpectedly holds a value.
        ASSERT_FALSE(v) << text << " parsed as " << v->to_string();
        EXPECT_FALSE(v.error().message.empty());
    }
}

TEST(SemVerConformance, PrecedencePairsOrderBothWays) {
    for (const char* list : {"precedence", "precedence_derived", "precedence_bignum"}) {
        for (const auto& pair : conformance()[list]) {
            SemVer lower = must_parse(pair[0]);
            SemVer higher = must_parse(pair[1]);
            EXPECT_TRUE(platform::compare_precedence(lower, higher) < 0) << list << ": " << pair;
            EXPECT_TRUE(platform::compare_precedence(higher, lower) > 0) << list << ": " << pair;
            // Build metadata only refines precedence, so the update order agrees with it.
            EXPECT_TRUE(platform::compare_including_build(lower, higher) < 0) << pair;
        }
    }
}

TEST(SemVerConformance, BuildMetadataIsIgnoredByPrecedence) {
    for (const auto& pair : conformance()["equal"]) {
        SemVer a = must_parse(pair[0]);
        SemVer b = must_parse(pair[1]);
        EXPECT_TRUE(platform::compare_precedence(a, b) == 0) << pair;
        // Pairs in the equal list differ only in build metadata, so precedence calls them equal
        // while the build-aware order and == tell them apart.
        EXPECT_TRUE(platform::compare_including_build(a, b) != 0) << pair;
        EXPECT_FALSE(a == b) << pair;
    }
}

TEST(SemVerParse, KeepsEveryPart) {
    // The major version is 2^64, one past the largest 64-bit value, and is kept as text rather
    // than overflowing. The build identifier "007" keeps its leading zeros; a pre-release
    // identifier with a leading zero is refused below.
    SemVer v = must_parse("18446744073709551616.2.3-rc.1.x-y+build.007");
    EXPECT_EQ(v.major, "18446744073709551616");
    EXPECT_EQ(v.minor, "2");
    EXPECT_EQ(v.patch, "3");
    EXPECT_EQ(v.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007"}));
}

TEST(SemVerParse, MessagesNameTheProblem) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1.4", "unexpected end of input while parsing minor version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3 ", "unexpected character ` ` after patch version number"},
        {"1.2.3\n", "unexpected byte 0x0A after patch version number"},
        {"v1.2.3", "unexpected character `v` while parsing major version number"},
    };
    for (const auto& c : cases) {
        auto v = SemVer::parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().message, c.message) << c.text;
    }
}

// The update order: after precedence, no build metadata ranks lowest; identifiers of digits
// rank below others and compare by value, the longer text winning at equal value.
TEST(SemVerUpdateOrder, BuildMetadataDecidesAfterPrecedence) {
    // Worked pairs: +2 is below +10 by value, +1 is below +01 because the text is longer at equal
    // value, and +a is below +a.0 because it has fewer identifiers. A pre-release with any build
    // is still below its release.
    const std::pair<const char*, const char*> lower_higher[] = {
        {"1.3.3", "1.3.3+1"},        {"1.3.3+1", "1.3.3+2"},
        {"1.3.3+2", "1.3.3+10"},     {"1.3.3+01", "1.3.3+001"},
        {"1.3.3+1", "1.3.3+01"},     {"1.3.3+999", "1.3.3+a"},
        {"1.3.3+A", "1.3.3+a"},      {"1.3.3+a", "1.3.3+a.0"},
        {"1.3.3+a.b", "1.3.3+b"},    {"1.3.3+18446744073709551616", "1.3.3+18446744073709551617"},
        {"1.3.3-rc.1+zzz", "1.3.3"}, {"1.3.3+zzz", "1.3.4"},
    };
    for (const auto& [lower, higher] : lower_higher) {
        SemVer a = must_parse(lower);
        SemVer b = must_parse(higher);
        EXPECT_TRUE(platform::compare_including_build(a, b) < 0) << lower << " < " << higher;
        EXPECT_TRUE(platform::compare_including_build(b, a) > 0) << higher << " > " << lower;
    }
    // Identical text compares equal in the build-aware order, leading zeros included.
    EXPECT_TRUE(
        platform::compare_including_build(must_parse("1.3.3+a.01"), must_parse("1.3.3+a.01")) == 0);
}

}  // namespace
