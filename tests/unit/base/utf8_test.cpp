// The one UTF-8 repair: a table of byte strings, each with the one text it becomes under
// each rule for NUL, and JSON text written by the library held to the same table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace platform {
namespace {

using namespace std::string_literals;

constexpr const char* kFFFD = "\xEF\xBF\xBD";

struct Utf8Case {
    const char* name;
    std::string bytes;
    // The text with NUL kept; with NUL replaced every NUL of it becomes U+FFFD.
    std::string text;
};

std::string fffd(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += kFFFD;
    return out;
}

const std::vector<Utf8Case>& cases() {
    static const std::vector<Utf8Case> table = {
        {"ascii", "plain", "plain"},
        {"empty", "", ""},
        {"two bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"lone continuation", "a\x80z", "a" + fffd(1) + "z"},
        {"bytes never used", "\xFF\xFE", fffd(2)},
        {"overlong two", "\xC0\xAF", fffd(2)},
        {"overlong three", "\xE0\x80\xAF", fffd(3)},
        {"overlong four", "\xF0\x80\x80\x80", fffd(4)},
        {"overlong NUL", "\xC0\x80", fffd(2)},
        {"surrogate", "\xED\xA0\x80", fffd(3)},
        {"low surrogate", "\xED\xBF\xBF", fffd(3)},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd(4)},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", fffd(5)},
        {"truncated three at the end", "\xE2\x82", fffd(1)},
        {"truncated three inside", "\xE2\x82x", fffd(1) + "x"},
        {"truncated four", "\xF0\x9F\x98", fffd(1)},
        {"truncated four before a good one", "\xF0\x9F\xE2\x82\xAC", fffd(1) + "\xE2\x82\xAC"},
        {"NUL alone", "\0"s, "\0"s},
        {"NUL inside", "a\0b"s, "a\0b"s},
        {"NUL after a cut sequence", "\xE2\x82\0z"s, fffd(1) + "\0z"s},
    };
    return table;
}

std::string nul_replaced(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\0')
            out += kFFFD;
        else
            out += c;
    }
    return out;
}

TEST(Utf8Repair, EachByteStringBecomesOneTextUnderEachNulRule) {
    for (const Utf8Case& c : cases()) {
        EXPECT_EQ(repair_utf8(c.bytes, NulByte::kept), c.text) << c.name;
        EXPECT_EQ(repair_utf8(c.bytes, NulByte::replaced), nul_replaced(c.text)) << c.name;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.name;
        // The repair's output needs no further repair.
        EXPECT_TRUE(is_valid_utf8(repair_utf8(c.bytes, NulByte::kept))) << c.name;
        EXPECT_EQ(repair_utf8(c.bytes, NulByte::replaced).find('\0'), std::string::npos) << c.name;
    }
}

// The bridge, the updater and the window-state file write JSON with the library's
// replacing handler; the text they write must be the one this repair gives.
TEST(Utf8Repair, JsonTextFollowsTheSameRule) {
    for (const Utf8Case& c : cases()) {
        const std::string written =
            nlohmann::json(c.bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), c.text) << c.name;
    }
}

}  // namespace
}  // namespace platform
