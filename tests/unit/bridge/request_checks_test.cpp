// The form checks of the private scheme, run on raw requests: which refusal comes first, and
// what a request that passes them becomes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bounds.hpp"
#include "bridge/names.hpp"
#include "bridge/request_checks.hpp"

namespace {

using namespace platform::bridge;

// Every check passes on this request, so each refusal case below breaks one piece of it and the
// first failing check shows. The callback and error headers hold 7 and 8, the key twenty
// characters, and the body an empty JSON object.
SchemeRequest full_request() {
    return SchemeRequest{
        .method = "POST",
        .uri = "ipc://localhost/set_unread",
        .headers = {{"Content-Type", "application/json"},
                    {std::string(names::key_header), "0123456789abcdefghij"},
                    {"Origin", "https://service.test"},
                    {std::string(names::callback_header), "7"},
                    {std::string(names::error_header), "8"}},
        .body = {'{', '}'},
    };
}

// Drops every header whose name matches exactly, then appends the new one at the end if a value is
// given, so a name never appears twice after this call. Passing nullopt only removes the header.
void set_header(SchemeRequest& request, std::string_view name, std::optional<std::string> value) {
    std::erase_if(request.headers, [&](const auto& header) { return header.first == name; });
    if (value)
        request.headers.emplace_back(std::string(name), *value);
}

std::string body_text(const SchemeResponse& response) {
    return std::string(response.body.begin(), response.body.end());
}

// Returns the value of the first header with exactly this name, or nullopt, so a test can tell an
// absent header from an empty one.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Owned copies of the shared names, so the expected refusal texts below can be built with + and
// compared as strings.
const std::string kKey(names::key_header);
const std::string kCallback(names::callback_header);
const std::string kError(names::error_header);
const std::string kWord(names::header_text_word);

// One refusal case. name becomes the generated test's name, so it must stay a valid identifier.
// change edits a full request, and text is the exact body the refusal must carry.
struct RefusalCase {
    std::string name;
    std::function<void(SchemeRequest&)> change;
    std::string text;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

// WebViewKnown::yes lets the webview check pass, so the header checks are reached. Every refusal
// is a 500 with a plain-text body and the same CORS headers as other answers. The outcome header
// is listed as exposed but is not set on a refusal.
TEST_P(Refusals, AnswerTheFirstFailedCheckWithItsText) {
    SchemeRequest request = full_request();
    GetParam().change(request);
    auto checked = check_scheme_request(request, WebViewKnown::yes);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked));
    const auto& response = std::get<SchemeResponse>(checked);
    EXPECT_EQ(response.status, 500u);
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(body_text(response), GetParam().text);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"),
              std::string(names::outcome_header));
    EXPECT_FALSE(header(response, std::string(names::outcome_header)).has_value());
}

// Cases follow the order of the checks: content type form, key, Origin, callback, error, and only
// then whether the content type is supported. Where a case breaks two headers, the expected text
// names the earlier check. The numeric checks take unsigned decimals with at most one leading
// plus, so -7, 7.0, an empty value, a lone + and ++8 all fail, and 4294967296 is one past the
// largest 32-bit value. The type is lowercased and stripped of parameters before the
// supported-type check, so Text/Plain; charset=utf-8 is named as text/plain.
INSTANTIATE_TEST_SUITE_P(
    InOrder, Refusals,
    testing::Values(
        // The content type is read before any other header, so it wins over all of them.
        RefusalCase{"MalformedContentTypeBeforeAnyHeader",
                    [](auto& r) {
                        // Replacing the whole list also removes the key, Origin, callback and
                        // error headers. The answer still names the content type, which shows it
                        // is read first.
                        r.headers = {{"Content-Type", "application"}};
                    },
                    "unknown content type"},
        RefusalCase{"ContentTypeWithBadParameter",
                    [](auto& r) { set_header(r, "Content-Type", "text/plain; =x"); },
                    "unknown content type"},
        RefusalCase{"NoKeyAndNoOriginAnswersTheKey",
                    [](auto& r) {
                        // With both missing, the key is named, so the key is checked before
                        // Origin.
                        set_header(r, kKey, std::nullopt);
                        set_header(r, "Origin", std::nullopt);
                    },
                    "missing " + kKey + " header"},
        RefusalCase{"KeyNotText", [](auto& r) { set_header(r, kKey, "k\x01y"); },
                    kWord + " invoke key header value must be a string"},
        RefusalCase{"NoOrigin", [](auto& r) { set_header(r, "Origin", std::nullopt); },
                    "missing Origin header"},
        RefusalCase{"OriginNotText",
                    [](auto& r) { set_header(r, "Origin", "https://\xC3\xA9.test"); },
                    "Origin header value must be a string"},
        RefusalCase{"OriginNotAUrl", [](auto& r) { set_header(r, "Origin", "no url"); },
                    "Origin header is not a valid URL"},
        RefusalCase{"NoCallbackBeforeNoError",
                    [](auto& r) {
                        // With both missing, the callback is named, so it is checked before the
                        // error header.
                        set_header(r, kCallback, std::nullopt);
                        set_header(r, kError, std::nullopt);
                    },
                    "missing " + kCallback + " header"},
        RefusalCase{"CallbackNotText", [](auto& r) { set_header(r, kCallback, "7\x7F"); },
                    kWord + " callback header value must be a string"},
        RefusalCase{"CallbackNegative", [](auto& r) { set_header(r, kCallback, "-7"); },
                    kWord + " callback header value must be a numeric string"},
        RefusalCase{"CallbackFraction", [](auto& r) { set_header(r, kCallback, "7.0"); },
                    kWord + " callback header value must be a numeric string"},
        RefusalCase{"CallbackTooLarge", [](auto& r) { set_header(r, kCallback, "4294967296"); },
                    kWord + " callback header value must be a numeric string"},
        RefusalCase{"CallbackEmpty", [](auto& r) { set_header(r, kCallback, ""); },
                    kWord + " callback header value must be a numeric string"},
        RefusalCase{"CallbackPlusOnly", [](auto& r) { set_header(r, kCallback, "+"); },
                    kWord + " callback header value must be a numeric string"},
        RefusalCase{"NoError", [](auto& r) { set_header(r, kError, std::nullopt); },
                    "missing " + kError + " header"},
        RefusalCase{"ErrorNotText", [](auto& r) { set_header(r, kError, "\xFF"); },
                    kWord + " error header value must be a string"},
        RefusalCase{"ErrorNotNumeric", [](auto& r) { set_header(r, kError, "++8"); },
                    kWord + " error header value must be a numeric string"},
        RefusalCase{"UnknownContentType",
                    [](auto& r) { set_header(r, "Content-Type", "Text/Plain; charset=utf-8"); },
                    "content type text/plain is not implemented"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

// Preflight is answered before both the webview check and the header checks. No headers and
// WebViewKnown::no still give an empty 200 that allows any header.
TEST(RequestChecks, OptionsAnswersEmpty200WithTheCorsHeaders) {
    SchemeRequest request{
        .method = "OPTIONS", .uri = "ipc://localhost/anything", .headers = {}, .body = {}};
    auto checked = check_scheme_request(request, WebViewKnown::no);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked));
    const auto& response = std::get<SchemeResponse>(checked);
    EXPECT_EQ(response.status, 200u);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(header(response, "Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"),
              std::string(names::outcome_header));
}

// The method is compared case-sensitively, so lowercase post is refused like GET and PUT. These
// get 405 rather than the 500 of other refusals.
TEST(RequestChecks, OtherMethodsAnswer405) {
    for (std::string method : {"GET", "PUT", "post"}) {
        SchemeRequest request = full_request();
        request.method = method;
        auto checked = check_scheme_request(request, WebViewKnown::yes);
        ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked)) << method;
        const auto& response = std::get<SchemeResponse>(checked);
        EXPECT_EQ(response.status, 405u);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(body_text(response), "only POST and OPTIONS are allowed");
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    }
}

// With every header removed, the answer still names the webview, so an unknown webview is refused
// before any header is read.
TEST(RequestChecks, AnUnknownWebViewIsRefusedBeforeTheHeaders) {
    SchemeRequest request = full_request();
    request.headers.clear();
    auto checked = check_scheme_request(request, WebViewKnown::no);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked));
    EXPECT_EQ(body_text(std::get<SchemeResponse>(checked)), "failed to acquire webview reference");
}

// Only parse error is matched, since the rest of the text comes from the JSON reader.
TEST(RequestChecks, AnUnparsableJsonBodyAnswersTheReadersText) {
    SchemeRequest request = full_request();
    request.body = {'{', 'x'};
    auto checked = check_scheme_request(request, WebViewKnown::yes);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked));
    const auto& response = std::get<SchemeResponse>(checked);
    EXPECT_EQ(response.status, 500u);
    EXPECT_NE(body_text(response).find("parse error"), std::string::npos) << body_text(response);
}

// The path decodes %3A, %7C and %2F to :, | and /, and the query and fragment are dropped. +7 is
// read as 7, and 4294967295, the largest 32-bit value, is still accepted. The origin comes back
// normalized with a trailing slash. All headers, the key among them, are carried over with their
// count unchanged.
TEST(RequestChecks, AcceptedRequestCarriesEveryField) {
    SchemeRequest request = full_request();
    request.uri = "ipc://localhost/plugin%3Anotification%7Cnotify%2Fx?ignored#too";
    set_header(request, kCallback, "+7");
    set_header(request, kError, "4294967295");
    request.body = {'{', '"', 'c', 'o', 'u', 'n', 't', '"', ':', '3', '}'};
    auto checked = check_scheme_request(request, WebViewKnown::yes);
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(checked))
        << body_text(std::get<SchemeResponse>(checked));
    const auto& call = std::get<BridgeRequest>(checked);
    EXPECT_EQ(call.cmd, "plugin:notification|notify/x");
    EXPECT_EQ(call.callback, 7u);
    EXPECT_EQ(call.error, 4294967295u);
    EXPECT_EQ(call.origin.href(), "https://service.test/");
    EXPECT_EQ(std::get<Json>(call.body), Json::parse(R"({"count":3})"));
    EXPECT_EQ(call.key, "0123456789abcdefghij");
    EXPECT_EQ(call.headers.size(), request.headers.size());
}

TEST(RequestChecks, EachRequestIsJudgedByItsOwnOrigin) {
    // Requests from several pages in turn, a broken Origin among them: each gets the origin it
    // carried, never the one of the request before it.
    const std::vector<std::pair<std::string, std::optional<std::string>>> turns = {
        {"https://service.test", "https://service.test/"},
        {"https://other.test", "https://other.test/"},
        {"https://other.test", "https://other.test/"},
        {"no url", std::nullopt},
        {"https://service.test", "https://service.test/"},
        {"no url", std::nullopt},
        {"https://xn--bcher-kva.test:8443", "https://xn--bcher-kva.test:8443/"},
        {"https://service.test", "https://service.test/"},
    };
    // Each turn starts from a fresh request. After a refused Origin, the next valid one is still
    // accepted and reported as its own, and the 8443 port survives normalization.
    for (const auto& [origin, expected] : turns) {
        SCOPED_TRACE(origin);
        SchemeRequest request = full_request();
        set_header(request, "Origin", origin);
        auto checked = check_scheme_request(request, WebViewKnown::yes);
        if (!expected) {
            ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked));
            EXPECT_EQ(body_text(std::get<SchemeResponse>(checked)),
                      "Origin header is not a valid URL");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<BridgeRequest>(checked));
        EXPECT_EQ(std::get<BridgeRequest>(checked).origin.href(), *expected);
    }
}

TEST(RequestChecks, BodyIsReadByItsContentType) {
    struct Case {
        std::optional<std::string> content_type;
        std::vector<std::uint8_t> body;
        CallBody expected;
    };
    const std::vector<Case> cases = {
        // An empty JSON body is an empty object.
        {"application/json", {}, Json::object()},
        {"application/json; charset=utf-8", {'[', '1', ']'}, Json::array({1})},
        // No Content-Type, or one that is not text, means raw bytes.
        {std::nullopt, {'{', '}'}, std::vector<std::uint8_t>{'{', '}'}},
        {"application/j\xC3\xA9son", {1, 2}, std::vector<std::uint8_t>{1, 2}},
        {"application/octet-stream", {0, 255}, std::vector<std::uint8_t>{0, 255}},
    };
    // set_header with nullopt removes Content-Type, which covers the case without one. The decoded
    // body is compared as a whole CallBody, so {} read as bytes differs from {} read as JSON.
    for (const Case& test : cases) {
        SchemeRequest request = full_request();
        set_header(request, "Content-Type", test.content_type);
        request.body = test.body;
        auto checked = check_scheme_request(request, WebViewKnown::yes);
        ASSERT_TRUE(std::holds_alternative<BridgeRequest>(checked))
            << test.content_type.value_or("(none)");
        EXPECT_EQ(std::get<BridgeRequest>(checked).body, test.expected)
            << test.content_type.value_or("(none)");
    }
}

// Percent escapes are decoded to bytes and the result is read as UTF-8. The three escapes of a
// multi-byte character join into one character, and a byte that is not valid UTF-8 becomes the
// replacement sequence. A malformed escape like %zz stays as written, and an empty path gives an
// empty command.
TEST(RequestChecks, CommandPathIsDecodedAsUtf8WithReplacement) {
    EXPECT_EQ(command_from_uri("ipc://localhost/set_unread"), "set_unread");
    EXPECT_EQ(command_from_uri("ipc://localhost/a%2Fb%7Cc"), "a/b|c");
    EXPECT_EQ(command_from_uri("ipc://localhost/%E2%82%AC"), "\xE2\x82\xAC");
    EXPECT_EQ(command_from_uri("ipc://localhost/x%FFy"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(command_from_uri("ipc://localhost/%zz"), "%zz");
    EXPECT_EQ(command_from_uri("ipc://localhost/"), "");
}

}  // namespace

namespace {

// nested(3) is [[[]]], an array nested three levels deep.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(RequestBounds, BodiesBeyondTheSizeOrDepthBoundAreRefusedWithTheirText) {
    struct Case {
        std::string name;
        std::string content_type;
        std::string body;
        std::string text;  // empty: accepted
    };
    // at_depth sits exactly on the depth bound. in_string puts 1000 brackets inside a JSON string
    // that ends in an escaped quote. A depth count that ignored strings, or took the escaped quote
    // as the string's end, would refuse it.
    const std::string at_depth = nested(kMaxJsonDepth);
    const std::string in_string = "[\"" + std::string(1000, '[') + "\\\"" + "\"]";
    // The object case is unbalanced, with a single closing brace, yet it is refused as too deep
    // rather than as a parse error, so depth is judged before the reader rejects the text. Two
    // quotes plus kMaxRequestBytes - 2 letters make exactly the size bound, and one more letter
    // goes over. The octet-stream case shows the size bound holds for raw bytes too.
    const std::vector<Case> cases = {
        {"json at the depth bound", "application/json", at_depth, ""},
        {"json one deeper", "application/json", nested(kMaxJsonDepth + 1), too_deep_text()},
        {"objects count as arrays do", "application/json",
         std::string(kMaxJsonDepth + 1, '{').append("}"), too_deep_text()},
        {"brackets in strings are no nesting", "application/json", in_string, ""},
        {"json at the size bound", "application/json",
         "\"" + std::string(kMaxRequestBytes - 2, 'x') + "\"", ""},
        {"json one byte over", "application/json",
         "\"" + std::string(kMaxRequestBytes - 1, 'x') + "\"", too_large_text()},
        {"bytes one byte over", "application/octet-stream", std::string(kMaxRequestBytes + 1, 'x'),
         too_large_text()},
    };
    // Only Content-Type and body differ from the full request, so any refusal here comes from the
    // bounds.
    for (const Case& c : cases) {
        SchemeRequest request = full_request();
        set_header(request, "Content-Type", c.content_type);
        request.body.assign(c.body.begin(), c.body.end());
        auto checked = check_scheme_request(request, WebViewKnown::yes);
        if (c.text.empty()) {
            EXPECT_TRUE(std::holds_alternative<BridgeRequest>(checked)) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked)) << c.name;
            EXPECT_EQ(body_text(std::get<SchemeResponse>(checked)), c.text) << c.name;
            EXPECT_EQ(std::get<SchemeResponse>(checked).status, 500u) << c.name;
        }
    }
}

// The texts the page sees spell out both limits as numbers: 4194304 bytes and 128 levels.
TEST(RequestBounds, TheBoundsAreNamedInTheirTexts) {
    EXPECT_EQ(too_large_text(), "the request is larger than the bridge's limit of 4194304 bytes");
    EXPECT_EQ(too_deep_text(),
              "the JSON text is nested deeper than the bridge's limit of 128 levels");
}

TEST(RequestBounds, HeaderChecksLeaveTheBodyAlone) {
    // Whatever the body holds, the header checks pass or refuse without it.
    SchemeRequest request = full_request();
    request.body = {'{', 'x'};
    // check_scheme_headers stops short of the body and hands back the parsed header values, with
    // the command taken from the URI path.
    auto checked = check_scheme_headers(request, WebViewKnown::yes);
    ASSERT_TRUE(std::holds_alternative<CheckedHeaders>(checked));
    const auto& headers = std::get<CheckedHeaders>(checked);
    EXPECT_EQ(headers.cmd, "set_unread");
    EXPECT_EQ(headers.content_type, "application/json");
    EXPECT_EQ(headers.key, "0123456789abcdefghij");
    EXPECT_EQ(headers.callback, 7u);
    EXPECT_EQ(headers.error, 8u);
}
