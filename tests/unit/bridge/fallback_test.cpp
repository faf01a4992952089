// The fallback path: the message the page posts, the scripts that answer it, and the channel
// that carries large answers.
#include <gtest/gtest.h>

#include "base/main_thread.hpp"
#include "bridge/answers.hpp"
#include "bridge/bounds.hpp"
#include "bridge/bridge.hpp"
#include "bridge/fallback_message.hpp"
#include "bridge/names.hpp"
#include "fake_host.hpp"

namespace bridge_test {
namespace {

// Every expected answer script starts with this expression, which names the bridge's global on
// window.
const std::string kBridge = "window[\"" + std::string(names::bridge_global) + "\"]";

// Callback id 11 and error id 12 are the ids the expected scripts use: runCallback(11, …) means
// success and runCallback(12, …) means failure. The key defaults to FakeHost's key, so a message
// passes the key check unless a test passes another one.
Json message(std::string cmd, Json payload = Json::object(), Json options = nullptr,
             std::string key = "0123456789abcdefghij") {
    Json text = {{"cmd", std::move(cmd)},
                 {"callback", 11},
                 {"error", 12},
                 {"payload", std::move(payload)},
                 {"options", std::move(options)}};
    text[std::string(names::fallback_key_member)] = std::move(key);
    return text;
}

// The message text as the page's send script writes it: the key member first, then the rest.
std::string text_of(Json message) {
    // Worked example: the key member is written first as {"m":"k". The rest of the message is then
    // dumped, and its opening brace is replaced by a comma. If only the key was present, rest is
    // "{}" with size 2, so a lone closing brace ends the text.
    const std::string member(names::fallback_key_member);
    std::string text = "{" + Json(member).dump() + ":" + message[member].dump();
    message.erase(member);
    const std::string rest = message.dump();
    text += rest.size() > 2 ? "," + rest.substr(1) : "}";
    return text;
}

class Fallback : public testing::Test {
protected:
    void SetUp() override {
        // The thread is marked before the bridge is created. Each test gets a new host and bridge,
        // so grants and queued answers never carry over between tests.
        platform::mark_main_thread();
        host = std::make_shared<FakeHost>();
        bridge = *Bridge::create(host);
    }

    // The scripts the shell ran in the page for this message.
    std::vector<std::string> post(const std::string& text, std::string_view webview = "main",
                                  std::string_view url = "https://service.test/?source=app") {
        // The vector is read as soon as handle_script_message returns, so these tests see only
        // scripts the bridge hands over during that call. The default URL matches the default
        // pattern of FakeHost::grant.
        std::vector<std::string> scripts;
        bridge->handle_script_message(
            webview, url, text, [&scripts](std::string script) { scripts.push_back(script); });
        return scripts;
    }
    std::vector<std::string> post(const Json& message, std::string_view webview = "main",
                                  std::string_view url = "https://service.test/?source=app") {
        return post(text_of(message), webview, url);
    }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<Bridge> bridge;
};

TEST_F(Fallback, MalformedMessagesWithTheKeyAheadGiveOnlyAConsoleError) {
    host->grant("set_unread");
    Json no_cmd = message("set_unread");
    no_cmd.erase("cmd");
    Json no_payload = message("set_unread");
    no_payload.erase("payload");
    Json big_callback = message("set_unread");
    // 4294967296 is one more than the largest 32-bit unsigned value.
    big_callback["callback"] = 4294967296;
    const std::string keyed = R"({"invokeKey":"0123456789abcdefghij",)";
    for (const std::string& text : {keyed + "not json", keyed + R"("cmd": "x", ]})",
                                    text_of(no_cmd), text_of(no_payload), text_of(big_callback)}) {
        std::vector<std::string> scripts = post(text);
        ASSERT_EQ(scripts.size(), 1u) << text;
        EXPECT_TRUE(scripts[0].starts_with("console.error(\"")) << scripts[0];
        // A console error must not echo the key back to the page.
        EXPECT_EQ(scripts[0].find(host->key), std::string::npos) << scripts[0];
    }
    EXPECT_TRUE(host->dispatched.empty());
}

// Without the right key at its head a message is dropped unread, however it goes on: no
// parse, no console error, nothing that tells the page how near it came.
TEST_F(Fallback, AMessageWithoutTheRightKeyAheadGetsNothing) {
    host->grant("set_unread");
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve(nullptr);
        return true;
    };
    Json no_key = message("set_unread");
    no_key.erase(std::string(names::fallback_key_member));
    // The member name quoted as it appears in JSON, used to build near-miss heads by hand.
    const std::string member = "\"" + std::string(names::fallback_key_member) + "\"";
    for (const std::string& text : {
             std::string("not json"),
             std::string("[1]"),
             std::string(""),
             // The well-formed message of old, the key last.
             message("set_unread").dump(),
             no_key.dump(),
             text_of(message("set_unread", {}, nullptr, "wrong-key-wrong-key!")),
             text_of(message("set_unread", {}, nullptr, "0123456789abcdefghi")),
             text_of(message("set_unread", {}, nullptr, "0123456789abcdefghijk")),
             text_of(message("set_unread", {}, nullptr, std::string(200, 'k'))),
             // The right key, but not as the leading member the send script writes.
             "{ " + member + ":\"0123456789abcdefghij\",\"cmd\":\"set_unread\"}",
             "{" + member + ": \"0123456789abcdefghij\",\"cmd\":\"set_unread\"}",
             "{" + member + ":\"0123456789abcdefghij\"}",
             "{" + member + ":\"0123456789abcdefghij\\\"\",\"cmd\":\"set_unread\"}",
         }) {
        // Not even a console error comes back.
        EXPECT_TRUE(post(text).empty()) << text;
    }
    // A web view with no window gets nothing either.
    EXPECT_TRUE(post(message("set_unread"), "nobody").empty());
    EXPECT_TRUE(host->dispatched.empty());
    // The same message with the key ahead runs.
    EXPECT_EQ(post(message("set_unread")).size(), 1u);
    EXPECT_EQ(host->dispatched.size(), 1u);
}

TEST_F(Fallback, MessagesBeyondTheBoundsAreRefusedUnparsed) {
    host->grant("set_unread");
    Json deep = message("set_unread", Json::array());
    std::string text = text_of(deep);
    // The deep payload is spliced in as text, so the bridge sees exactly kMaxJsonDepth nested
    // arrays inside the message's own object.
    const std::string payload = "\"payload\":[]";
    text.replace(
        text.find(payload), payload.size(),
        "\"payload\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'));
    // The payload alone is kMaxRequestBytes long, so the full message text exceeds that bound.
    Json large = message("set_unread", std::string(kMaxRequestBytes, 'x'));
    for (const auto& [name, given, shown] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"too deep", text, too_deep_text()},
             {"too large", text_of(large), too_large_text()}}) {
        std::vector<std::string> scripts = post(given);
        ASSERT_EQ(scripts.size(), 1u) << name;
        // Each refusal names which bound was broken and goes to the console, not to a callback.
        EXPECT_EQ(scripts[0], console_error_script("invalid bridge message: " + shown)) << name;
    }
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(Fallback, TheOriginIsTheSendingDocumentsUrlAndHeadersComeFromOptions) {
    host->grant("set_unread");
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve(nullptr);
        return true;
    };
    // Only the header with a string value reaches the handler; the one with a number is dropped. A
    // blocked flag still gives an inline answer script.
    Json options = {{"headers", {{"x-one", "1"}, {"x-number", 2}}},
                    {"customProtocolIpcBlocked", true}};
    EXPECT_EQ(post(message("set_unread", {{"count", 3}}, options)),
              std::vector<std::string>{kBridge + ".runCallback(11, JSON.parse('null'));"});
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].headers, (Headers{{"x-one", "1"}}));
    EXPECT_EQ(std::get<Json>(host->calls[0].body), Json({{"count", 3}}));

    std::vector<std::string> refused =
        post(message("set_unread"), "main", "https://elsewhere.test/");
    EXPECT_EQ(refused,
              std::vector<std::string>{
                  kBridge +
                  ".runCallback(12, JSON.parse('\"Command set_unread not allowed by ACL\"'));"});
    // An empty URL still gets one script back, but calls stays at one, so the handler did not run.
    EXPECT_EQ(post(message("set_unread"), "main", "").size(), 1u);
    EXPECT_EQ(host->calls.size(), 1u);
}

TEST_F(Fallback, AnswerScriptsEscapeWhatTheyCarry) {
    host->grant("quote");
    host->app_handler = [](Invocation& call) {
        // JSON writes the backslash as \\, and the script doubles it again and escapes each single
        // quote for the single-quoted JSON.parse argument.
        call.resolver.resolve("it's a \\ back'slash");
        return true;
    };
    EXPECT_EQ(post(message("quote")),
              std::vector<std::string>{
                  kBridge + R"(.runCallback(11, JSON.parse('"it\'s a \\\\ back\'slash"'));)"});
}

// The answer script for a result, with the queue it may go through.
struct ChannelCase {
    std::string name;
    CallResult result;
    std::string cmd;
    // Fed into FallbackCall; the cases show that a blocked call never queues its answer.
    bool blocked;
    // Whether the answer is expected to go to the channel queue, with a script that fetches it,
    // instead of into the script itself.
    bool queued;
};

class Channel : public testing::TestWithParam<ChannelCase> {};

// The result is exactly size bytes long: 6 bytes of {"a":", then size − 8 x's, then "}. For
// example, 8192 gives 8184 x's. size must be at least 8.
std::string json_object_of_size(std::size_t size) {
    std::string text = R"({"a":")";
    text += std::string(size - text.size() - 2, 'x');
    text += "\"}";
    return text;
}

TEST_P(Channel, LargeAnswersAreQueuedSmallOnesWrittenIntoTheScript) {
    const ChannelCase& test = GetParam();
    ChannelQueue queue;
    FallbackCall call{test.cmd, 11, 12, test.blocked, "main"};
    std::string script = fallback_answer_script(call, test.result, queue);
    EXPECT_EQ(queue.size(), test.queued ? 1u : 0u);
    // A queued answer's script carries the quoted name of the fetch command.
    const std::string fetch = to_json_text(Json(std::string(names::channel_fetch_command)));
    EXPECT_EQ(script.find(fetch) != std::string::npos, test.queued) << script.substr(0, 200);
    if (test.queued) {
        // The first answer in a new queue gets id 1, and it is stored for web view "main".
        auto stored = queue.take("main", 1);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->json_text, test.result.json_text);
        EXPECT_EQ(stored->bytes, test.result.bytes);
    } else if (test.result.kind == CallResult::Kind::bytes_ok) {
        const bool as_buffer = !test.blocked && test.cmd != names::channel_fetch_command;
        // Inline raw bytes become a Uint8Array only when the call is not blocked and is not the
        // fetch itself.
        EXPECT_EQ(script.find("new Uint8Array(") != std::string::npos, as_buffer);
    }
}

// JSON objects and arrays are queued from 8192 bytes of text, and 8191 stays inline. A JSON string
// of 8192 bytes stays inline. Raw bytes are queued from 1024. A blocked call, or the fetch command
// itself, is never queued.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, Channel,
    testing::Values(
        ChannelCase{"Json8191Inline", CallResult::ok_json(json_object_of_size(8191)), "c", false,
                    false},
        ChannelCase{"Json8192Queued", CallResult::ok_json(json_object_of_size(8192)), "c", false,
                    true},
        ChannelCase{"Array8192Queued", CallResult::ok_json("[" + std::string(8190, '1') + "]"), "c",
                    false, true},
        ChannelCase{"String8192Inline", CallResult::ok_json("\"" + std::string(8190, 'x') + "\""),
                    "c", false, false},
        ChannelCase{"BlockedJsonInline", CallResult::ok_json(json_object_of_size(9000)), "c", true,
                    false},
        ChannelCase{"FetchCommandJsonInline", CallResult::ok_json(json_object_of_size(9000)),
                    std::string(names::channel_fetch_command), false, false},
        ChannelCase{"Raw1023Inline", CallResult::ok_bytes(Bytes(1023, 7)), "c", false, false},
        ChannelCase{"Raw1024Queued", CallResult::ok_bytes(Bytes(1024, 7)), "c", false, true},
        ChannelCase{"BlockedRawAsArray", CallResult::ok_bytes(Bytes(2000, 7)), "c", true, false},
        ChannelCase{"FetchCommandRawAsArray", CallResult::ok_bytes(Bytes(2000, 7)),
                    std::string(names::channel_fetch_command), false, false}),
    [](const testing::TestParamInfo<ChannelCase>& param) { return param.param.name; });

TEST_F(Fallback, AQueuedAnswerIsFetchedOnceByItsOwnWebView) {
    host->grant("big");
    // A second web view in the same window, used to show that queued answers are tied to a web
    // view, not to a window.
    host->webviews["second"] = "main";
    const std::string big = json_object_of_size(10000);
    host->app_handler = [&big](Invocation& call) {
        call.resolver.answer(CallResult::ok_json(big));
        return true;
    };
    std::vector<std::string> first = post(message("big"));
    ASSERT_EQ(first.size(), 1u);
    // The answer script points the page at the channel id header it must send to fetch the answer.
    EXPECT_NE(first[0].find(std::string(names::channel_id_header)), std::string::npos);
    ASSERT_EQ(bridge->channel_queue().size(), 1u);

    const std::string fetch(names::channel_fetch_command);
    Json with_id = {{"headers", {{std::string(names::channel_id_header), "1"}}}};
    // The fetch needs no grant, but only the web view the answer was queued for gets it.
    EXPECT_EQ(
        post(message(fetch, nullptr, with_id), "second"),
        std::vector<std::string>{kBridge + ".runCallback(12, JSON.parse('\"data not found\"'));"});
    // The fetch command needs no grant from host->grant. Taking the answer removes it, so a repeat
    // fetch finds nothing.
    std::vector<std::string> fetched = post(message(fetch, nullptr, with_id));
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0], kBridge + ".runCallback(11, JSON.parse('" + big + "'));");
    EXPECT_EQ(bridge->channel_queue().size(), 0u);
    EXPECT_EQ(
        post(message(fetch, nullptr, with_id)),
        std::vector<std::string>{kBridge + ".runCallback(12, JSON.parse('\"data not found\"'));"});
    // A fetch without the id header fails with its own message.
    EXPECT_EQ(post(message(fetch, nullptr, nullptr)),
              std::vector<std::string>{
                  kBridge + ".runCallback(12, JSON.parse('\"missing channel id header\"'));"});
}

TEST_F(Fallback, AFullQueueFailsTheCallAndKeepsWhatItHolds) {
    host->grant("big");
    const std::string big = json_object_of_size(10000);
    host->app_handler = [&big](Invocation& call) {
        call.resolver.answer(CallResult::ok_json(big));
        return true;
    };
    const std::string full =
        kBridge + ".runCallback(12, JSON.parse('\"" + std::string(kQueueFullText) + "\"'));";
    // kMaxQueuedAnswers answers of 10000 bytes fill the queue by count; the answer after that is
    // refused.
    for (std::size_t i = 0; i < kMaxQueuedAnswers; ++i) {
        std::vector<std::string> scripts = post(message("big"));
        ASSERT_EQ(scripts.size(), 1u);
        ASSERT_NE(scripts[0], full) << "answer " << i;
    }
    EXPECT_EQ(post(message("big")), std::vector<std::string>{full});
    EXPECT_EQ(bridge->channel_queue().size(), kMaxQueuedAnswers);

    // Every answer queued before the refusal is still there, and a fetch makes room.
    const std::string fetch(names::channel_fetch_command);
    // Fetching the first and the last id frees two places. The next answer takes one of them,
    // leaving the queue one short of its limit.
    for (std::size_t id : {std::size_t(1), kMaxQueuedAnswers}) {
        Json with_id = {{"headers", {{std::string(names::channel_id_header), std::to_string(id)}}}};
        EXPECT_EQ(
            post(message(fetch, nullptr, with_id)),
            std::vector<std::string>{kBridge + ".runCallback(11, JSON.parse('" + big + "'));"});
    }
    std::vector<std::string> again = post(message("big"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], full);
    EXPECT_EQ(bridge->channel_queue().size(), kMaxQueuedAnswers - 1);
}

TEST(ChannelQueueBound, TheBytesWaitingAreBoundedButOneAnswerOfAnySizeFits) {
    ChannelQueue queue;
    const Bytes over_bound(kMaxQueuedBytes + 1, 7);
    std::optional<std::uint64_t> first = queue.push("main", CallResult::ok_bytes(over_bound));
    // An empty queue takes any single answer, but while that answer is held, even 1024 more bytes
    // are refused.
    ASSERT_TRUE(first) << "an empty queue takes one answer of any size";
    EXPECT_FALSE(queue.push("main", CallResult::ok_bytes(Bytes(1024, 7))));
    ASSERT_TRUE(queue.take("main", *first));

    ASSERT_TRUE(queue.push("main", CallResult::ok_bytes(Bytes(kMaxQueuedBytes - 1024, 7))));
    // kMaxQueuedBytes − 1024 raw bytes plus 1024 bytes of JSON text reach the bound exactly and
    // fit. The 3 bytes of "[1]" go past it.
    EXPECT_TRUE(queue.push("main", CallResult::ok_json(std::string(1024, '1'))))
        << "exactly at the bound";
    EXPECT_FALSE(queue.push("main", CallResult::ok_json("[1]")));
    EXPECT_EQ(queue.size(), 2u);
}

TEST(FallbackMessage, TheLeadingKeyIsReadFromTheMessagesHeadAlone) {
    // The head is {" then the member name then ":". The key that follows must be at most
    // kMaxLeadingKeyLength characters and end with ", (a quote and a comma).
    const std::string opening = "{\"" + std::string(names::fallback_key_member) + "\":\"";
    const std::string longest(kMaxLeadingKeyLength, 'k');
    // An empty key is read as empty. A key closed by "} with no later member is refused, and so
    // are an escaped quote, an unterminated key and a leading space.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {opening + "abc\",\"cmd\":1}", "abc"},
        {opening + "\",", ""},
        {opening + longest + "\",", longest},
        {opening + longest + "k\",", std::nullopt},
        {opening + "abc\"}", std::nullopt},
        {opening + "a\\\"bc\",", std::nullopt},
        {opening + "abc", std::nullopt},
        {" " + opening + "abc\",", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, key] : cases) {
        const std::optional<std::string_view> read = leading_invoke_key(text);
        EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, key) << text;
    }
    // Whatever follows the head is never looked at.
    const std::string head = opening + "abc\",";
    // Twice the request bound of brackets after the head does not change the result.
    EXPECT_EQ(leading_invoke_key(head + std::string(kMaxRequestBytes, '[')), "abc");
}

TEST(FallbackMessage, OptionsMayBeAbsentOrNull) {
    Json text = message("x");
    text.erase("options");
    // Without options, the call is not blocked, has no headers, and keeps its ids.
    auto parsed = parse_fallback_message(text.dump());
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_FALSE(parsed->custom_protocol_blocked);
    EXPECT_TRUE(parsed->headers.empty());
    EXPECT_EQ(parsed->callback, 11u);
    EXPECT_EQ(parsed->error, 12u);

    // headers may be null, and the payload may be a plain number.
    auto blocked = parse_fallback_message(
        message("x", 1, {{"customProtocolIpcBlocked", true}, {"headers", nullptr}}).dump());
    ASSERT_TRUE(blocked.has_value()) << blocked.error().message;
    EXPECT_TRUE(blocked->custom_protocol_blocked);
    EXPECT_EQ(blocked->payload, Json(1));
    // options given as a string make the whole message fail to parse.
    EXPECT_FALSE(parse_fallback_message(message("x", 1, "options?").dump()).has_value());
}

}  // namespace
}  // namespace bridge_test
