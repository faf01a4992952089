/*
 * Checks how command arguments are read from an IPC call body, and how text is cut to a count of
 * characters. read_u32 and read_string take a body, a command name, a key and a Presence. They
 * return a result that is either an error message or an optional value. Every refusal message
 * begins with the key and command in a fixed prefix. truncate_chars appends at most `limit` whole
 * UTF-8 scalar values of a source to an existing string.
 */
#include "command_arguments.hpp"

#include <gtest/gtest.h>

namespace {

using platform::bridge::Bytes;
using platform::bridge::CallBody;
using platform::bridge::Json;
using shell::Presence;

// Wraps parsed JSON text as a JSON call body, as opposed to a bytes payload.
CallBody json(std::string_view text) {
    return CallBody(Json::parse(text));
}

TEST(CommandArguments, CountIsAnUnsigned32BitIntegerWithoutFraction) {
    struct Case {
        const char* body;
        std::optional<std::uint32_t> value;  // none: refused
    };
    // 4294967295 is the largest value that fits in 32 bits and is kept; one more is refused. 3.0
    // and 1e3 are refused although their value is whole. A non-object body such as [3] is refused,
    // and unrelated keys such as "extra" are ignored.
    const Case cases[] = {
        {R"({"count": 0})", 0u},
        {R"({"count": 3, "extra": true})", 3u},
        {R"({"count": 4294967295})", 4294967295u},
        {R"({"count": 4294967296})", std::nullopt},
        {R"({"count": -1})", std::nullopt},
        {R"({"count": 2.5})", std::nullopt},
        {R"({"count": 3.0})", std::nullopt},
        {R"({"count": 1e3})", std::nullopt},
        {R"({"count": "3"})", std::nullopt},
        {R"({"count": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([3])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = shell::read_u32(json(c.body), "set_unread", "count", Presence::required);
        if (c.value) {
            ASSERT_TRUE(read);
            // The first dereference opens the result, the second the optional inside it; a
            // required key that reads successfully always holds a value.
            EXPECT_EQ(**read, *c.value);
        } else {
            ASSERT_FALSE(read);
            // Only the prefix is checked, because the reason after the colon differs from case to
            // case.
            EXPECT_TRUE(
                read.error().message.starts_with("invalid args `count` for command `set_unread`: "))
                << read.error().message;
        }
    }
}

TEST(CommandArguments, TheFailureTextsNameCommandAndKey) {
    auto missing = shell::read_string(json("{}"), "notify", "title", Presence::required);
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().message,
        "invalid args `title` for command `notify`: command notify missing required key title");

    // A bytes payload has no keys, so a required key is refused with a text naming the payload
    // kind.
    auto bytes = shell::read_string(CallBody(Bytes{1, 2}), "notify", "title", Presence::required);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(
        bytes.error().message,
        "invalid args `title` for command `notify`: command notify expected a value for key title "
        "but the IPC call used a bytes payload");

    auto null_title =
        shell::read_string(json(R"({"title": null})"), "notify", "title", Presence::required);
    ASSERT_FALSE(null_title);
    EXPECT_NE(null_title.error().message.find("invalid type"), std::string::npos);

    // With optional presence, only absence or null give none; a value of the wrong type is still
    // refused.
    auto number_body =
        shell::read_string(json(R"({"body": 5})"), "notify", "body", Presence::optional);
    ASSERT_FALSE(number_body);
    EXPECT_TRUE(
        number_body.error().message.starts_with("invalid args `body` for command `notify`"));
}

TEST(CommandArguments, OptionalTextAbsentOrNullIsNone) {
    // A body that is a bare JSON string, not an object, reads as absent when the key is optional.
    for (const char* body : {"{}", R"({"body": null})", R"("just a string")"}) {
        auto read = shell::read_string(json(body), "notify", "body", Presence::optional);
        ASSERT_TRUE(read) << body;
        EXPECT_FALSE(read->has_value()) << body;
    }
    // An empty string counts as a present value, unlike null.
    auto empty = shell::read_string(json(R"({"body": ""})"), "notify", "body", Presence::optional);
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ(**empty, "");
}

TEST(TruncateChars, CutsOnWholeScalarValues) {
    struct Case {
        std::string source;
        std::size_t limit;
        std::string expected;
    };
    const std::string three_byte = "\xE2\x82\xAC";  // €
    std::string many_euros;
    for (int i = 0; i < 120; ++i)
        many_euros += three_byte;
    // The limit counts scalar values, not bytes: 120 euro signs are 360 bytes and are all kept. A
    // combining mark counts separately, so limit 1 keeps only the base letter. A four-byte
    // sequence counts once.
    const Case cases[] = {
        {std::string(121, 'a'), 120, std::string(120, 'a')},
        {many_euros, 120, many_euros},  // 360 bytes, all kept
        {many_euros + "x", 120, many_euros},
        {"short", 120, "short"},
        {"abc", 0, ""},
        {"e\xCC\x81"
         "f",
         1, "e"},  // a base letter and its combining mark are two
        {"\xF0\x9F\x98\x80z", 1, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        // Starting from ">" shows that the cut text is appended to the output and does not replace
        // it.
        std::string out = ">";
        shell::truncate_chars(out, c.source, c.limit);
        EXPECT_EQ(out, ">" + c.expected);
    }
}

}  // namespace
