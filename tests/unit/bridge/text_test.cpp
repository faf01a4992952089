// The wire-form rules: numbers in headers, media types, UTF-8 repair and script literals.
#include <gtest/gtest.h>

#include "bridge/text.hpp"

namespace {

using namespace platform::bridge;

// parse_u32_decimal accepts one optional leading plus and ASCII digits, with leading zeros
// allowed, up to 4294967295. Empty text, a sign alone, a doubled plus, a minus, a space, a
// fraction, a trailing letter, hex, and anything one past the 32-bit range or beyond all give no
// value.
TEST(Text, UnsignedDecimals) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"7", 7},   {"+7", 7},          {"007", 7},          {"4294967295", 4294967295u},
        {"", {}},   {"+", {}},          {"-7", {}},          {"7.0", {}},
        {" 7", {}}, {"4294967296", {}}, {"99999999999", {}}, {"++7", {}},
        {"7a", {}}, {"0x7", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_u32_decimal(text), expected) << text;
}

// media_type_essence trims the outer spaces, lower-cases type/subtype and drops the parameters. A
// trailing ';' with nothing after it is accepted. It returns nothing when either half is empty,
// when a space sits inside the token, when a parameter has no '=', or when a quoted value is never
// closed.
TEST(Text, MediaTypeEssence) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"application/json", "application/json"},
        {"Application/JSON; charset=UTF-8", "application/json"},
        {"text/plain;charset=\"utf-8\"", "text/plain"},
        {"text/plain;", "text/plain"},
        {" application/octet-stream ", "application/octet-stream"},
        {"application", {}},
        {"application/", {}},
        {"/json", {}},
        {"appli cation/json", {}},
        {"text/plain; charset", {}},
        {"text/plain; charset=\"open", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(media_type_essence(text), expected) << text;
}

// Empty text counts as header text, and so do tab and space. A non-ASCII byte, a newline and the
// 0x7F byte each make the whole text fail.
TEST(Text, HeaderText) {
    EXPECT_TRUE(is_header_text("abc DEF\t~!"));
    EXPECT_TRUE(is_header_text(""));
    EXPECT_FALSE(is_header_text("caf\xC3\xA9"));
    EXPECT_FALSE(is_header_text("a\nb"));
    EXPECT_FALSE(is_header_text("\x7F"));
}

// Valid sequences pass through unchanged. Each maximal subpart of an invalid sequence yields one
// copy of the three-byte sequence in the expected column. A cut-short prefix counts as a single
// subpart, whether it ends the input or is followed by another byte. Overlong, surrogate and
// above-range forms have no valid prefix, so each of their bytes is replaced on its own, giving
// two, three and four copies.
TEST(Text, Utf8IsRepairedByMaximalSubparts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut short at the end
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(utf8_lossy(bytes), expected);
}

// script_json_value wraps JSON text in JSON.parse('...'). It escapes backslashes and single
// quotes, and writes line breaks as \n and \r, so nothing in the text can end the literal early.
// byte_array_text writes the bytes as decimals in brackets, with no spaces, and gives "[]" when
// there are none.
TEST(Text, ScriptJsonValueEscapesWhatWouldEndTheLiteral) {
    EXPECT_EQ(script_json_value(R"({"a":"it's"})"), R"(JSON.parse('{"a":"it\'s"}'))");
    EXPECT_EQ(script_json_value(R"("\\")"), R"(JSON.parse('"\\\\"'))");
    EXPECT_EQ(script_json_value("[\n1\r]"), R"(JSON.parse('[\n1\r]'))");
    EXPECT_EQ(byte_array_text({}), "[]");
    EXPECT_EQ(byte_array_text({0, 17, 255}), "[0,17,255]");
}

}  // namespace
