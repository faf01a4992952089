// The router behind both paths: key check, origin classification, grant check, routing to
// the application or a service, and the answers the page receives.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/main_thread.hpp"
#include "bridge/bounds.hpp"
#include "bridge/bridge.hpp"
#include "bridge/names.hpp"
#include "bridge/text.hpp"
#include "fake_host.hpp"

namespace bridge_test {
namespace {

// Percent-encodes :, |, / and % in the command, so it stays one path segment and decodes back
// unchanged; plugin:x|y becomes plugin%3Ax%7Cy. The four-byte buffer holds the three characters of
// an escape plus the terminator. Callback and error are fixed at 1 and 2, and the key is the one
// the bridge accepts in these tests.
SchemeRequest call_request(std::string command, std::string origin = "https://service.test",
                           std::string body = "{}") {
    std::string path;
    for (char c : command) {
        if (c == ':' || c == '|' || c == '/' || c == '%') {
            char encoded[4];
            std::snprintf(encoded, sizeof encoded, "%%%02X", static_cast<unsigned char>(c));
            path += encoded;
        } else {
            path += c;
        }
    }
    return SchemeRequest{
        .method = "POST",
        .uri = "ipc://localhost/" + path,
        .headers = {{"Content-Type", "application/json"},
                    {std::string(names::key_header), "0123456789abcdefghij"},
                    {"Origin", origin},
                    {std::string(names::callback_header), "1"},
                    {std::string(names::error_header), "2"}},
        .body = std::vector<std::uint8_t>(body.begin(), body.end()),
    };
}

// Holds what the respond callback delivered. given stays false if the callback never ran, which is
// how dropped calls are detected. outcome returns the outcome header's value, or (none) when the
// answer carries none.
struct Answer {
    bool given = false;
    SchemeResponse response;

    std::string outcome() const {
        for (const auto& [name, value] : response.headers) {
            if (name == names::outcome_header)
                return value;
        }
        return "(none)";
    }
    std::string body() const { return std::string(response.body.begin(), response.body.end()); }
};

class Router : public testing::Test {
protected:
    // The test thread is marked as main before the bridge is created, and the worker test below
    // relies on answers coming back on this thread. Each test gets a fresh fake host and bridge.
    void SetUp() override {
        platform::mark_main_thread();
        host = std::make_shared<FakeHost>();
        auto created = Bridge::create(host);
        ASSERT_TRUE(created.has_value());
        bridge = *created;
    }

    // The answer is shared with the callback, and a copy is returned as soon as
    // handle_scheme_request returns, so only answers given synchronously are seen. A second call
    // of the callback fails the test. Passing nullopt for the webview sends no label at all.
    Answer send(const SchemeRequest& request, std::optional<std::string_view> webview = "main") {
        auto answer = std::make_shared<Answer>();
        bridge->handle_scheme_request(request, webview, [answer](SchemeResponse response) {
            EXPECT_FALSE(answer->given) << "answered twice";
            answer->given = true;
            answer->response = std::move(response);
        });
        return *answer;
    }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<Bridge> bridge;
};

// The handler returns true to claim the call. resolve(nullptr) reaches the page as the JSON text
// null with outcome ok. The invocation keeps the Origin header but not the key header, and carries
// the one grant made here.
TEST_F(Router, GrantedCallReachesTheApplicationAndItsAnswerComesBack) {
    host->grant("set_unread");
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve(nullptr);
        return true;
    };
    Answer answer = send(call_request("set_unread", "https://service.test", R"({"count":3})"));
    ASSERT_TRUE(answer.given);
    EXPECT_EQ(answer.response.status, 200u);
    EXPECT_EQ(answer.outcome(), "ok");
    EXPECT_EQ(answer.response.content_type, "application/json");
    EXPECT_EQ(answer.body(), "null");
    ASSERT_EQ(host->calls.size(), 1u);
    const Invocation& call = host->calls[0];
    EXPECT_EQ(call.command, "set_unread");
    EXPECT_EQ(std::get<Json>(call.body), Json::parse(R"({"count":3})"));
    EXPECT_EQ(call.webview_label, "main");
    EXPECT_EQ(call.window_label, "main");
    EXPECT_EQ(call.grants.size(), 1u);
    EXPECT_FALSE(find_header(call.headers, "Origin") == std::nullopt);
    EXPECT_EQ(find_header(call.headers, names::key_header), std::nullopt)
        << "the key stays with the bridge";
}

// resolve_bytes answers as application/octet-stream with the raw bytes. reject with a JSON value
// answers with outcome error and that value as JSON.
TEST_F(Router, AnswersCarryTheirKindAndOutcome) {
    host->grant("bytes");
    host->grant("fails");
    host->app_handler = [](Invocation& call) {
        if (call.command == "bytes")
            call.resolver.resolve_bytes({0, 1, 255});
        if (call.command == "fails")
            call.resolver.reject(Json{{"code", 4}});
        return true;
    };
    Answer bytes = send(call_request("bytes"));
    EXPECT_EQ(bytes.outcome(), "ok");
    EXPECT_EQ(bytes.response.content_type, "application/octet-stream");
    EXPECT_EQ(bytes.response.body, (std::vector<std::uint8_t>{0, 1, 255}));
    Answer fails = send(call_request("fails"));
    EXPECT_EQ(fails.outcome(), "error");
    EXPECT_EQ(fails.response.content_type, "application/json");
    EXPECT_EQ(fails.body(), R"({"code":4})");
}

// Each answer is a JSON string naming the full decoded command. A registered but ungranted
// service, an unknown command, another host, and the http scheme for the granted host are all
// refused, and nothing is dispatched.
TEST_F(Router, RefusalsNameTheWholeCommand) {
    host->grant("set_unread");
    host->services["notification"] = [](Invocation&) { return true; };
    struct Case {
        std::string command;
        std::string origin;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The grant check comes before the routing.
        {"plugin:notification|notify", "https://service.test",
         R"("Command plugin:notification|notify not allowed by ACL")"},
        {"no_such_command", "https://service.test",
         R"("Command no_such_command not allowed by ACL")"},
        {"set_unread", "https://other.test", R"("Command set_unread not allowed by ACL")"},
        {"set_unread", "http://service.test", R"("Command set_unread not allowed by ACL")"},
        {"a/b|c", "https://service.test", R"("Command a/b|c not allowed by ACL")"},
    };
    for (const Case& test : cases) {
        Answer answer = send(call_request(test.command, test.origin));
        ASSERT_TRUE(answer.given) << test.command;
        EXPECT_EQ(answer.outcome(), "error") << test.command;
        EXPECT_EQ(answer.body(), test.expected) << test.command << " from " << test.origin;
    }
    EXPECT_TRUE(host->dispatched.empty());
}

// Webview other lives in window Main. The router asks for grants with that label, as
// last_window_label shows, and refuses the call. A label the host does not know, or no label at
// all, is refused as an unacquired webview. In none of these cases does the handler run.
TEST_F(Router, AWebViewOutsideTheGrantedWindowIsRefused) {
    host->grant("set_unread");
    host->webviews["other"] = "Main";
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve(nullptr);
        return true;
    };
    Answer answer = send(call_request("set_unread"), "other");
    EXPECT_EQ(answer.body(), R"("Command set_unread not allowed by ACL")");
    EXPECT_EQ(host->last_window_label, "Main");
    Answer unknown = send(call_request("set_unread"), "missing");
    EXPECT_EQ(unknown.body(), "failed to acquire webview reference");
    Answer none = send(call_request("set_unread"), std::nullopt);
    EXPECT_EQ(none.body(), "failed to acquire webview reference");
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(Router, AWrongKeyIsDroppedWithoutAnswerCommandOrOutput) {
    host->grant("set_unread");
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve(nullptr);
        return true;
    };
    const std::string wrong_key = "jihgfedcba9876543210";
    // A wrong key, a key one character short, and an empty key are all dropped. There is no
    // answer, no command, and, as the captured streams show, nothing written to stdout or stderr.
    for (std::string key : {wrong_key, std::string("0123456789abcdefghi"), std::string()}) {
        SchemeRequest request = call_request("set_unread");
        for (auto& [name, value] : request.headers) {
            if (name == names::key_header)
                value = key;
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Answer answer = send(request);
        std::string output =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_FALSE(answer.given) << key;
        EXPECT_EQ(output, "");
    }
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(Router, TheBodyIsReadOnlyOnceTheKeyMatched) {
    host->grant("set_unread");
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve(nullptr);
        return true;
    };
    struct Case {
        std::string name;
        std::optional<std::string> key;
        bool body_read;
        std::string answer;  // "(none)" for a dropped call
    };
    const std::string too_large = too_large_text();
    // body_source is the lazy reader. It gets kMaxRequestBytes as its limit and returns nullopt
    // for a body beyond it, which the bridge answers with too_large_text. A missing key is refused
    // with its text and a wrong key is dropped, both before the source is called; only the right
    // key reads the body.
    const std::vector<Case> cases = {
        {"no key", std::nullopt, false, "missing " + std::string(names::key_header) + " header"},
        {"wrong key", "jihgfedcba9876543210", false, "(none)"},
        {"right key", "0123456789abcdefghij", true, too_large},
    };
    for (const Case& c : cases) {
        SchemeRequest request = call_request("set_unread");
        std::erase_if(request.headers,
                      [](const auto& header) { return header.first == names::key_header; });
        if (c.key)
            request.headers.emplace_back(std::string(names::key_header), *c.key);
        bool read = false;
        // A body source that says the body is beyond any bound, as a 100 MB body would be.
        request.body_source = [&read](std::size_t limit) -> std::optional<Bytes> {
            read = true;
            EXPECT_EQ(limit, kMaxRequestBytes);
            return std::nullopt;
        };
        Answer answer = send(request);
        EXPECT_EQ(read, c.body_read) << c.name;
        EXPECT_EQ(answer.given ? answer.body() : "(none)", c.answer) << c.name;
    }
    EXPECT_TRUE(host->dispatched.empty());

    // A keyed request whose source reads within the bound is answered as ever.
    SchemeRequest request = call_request("set_unread");
    // The inline body is emptied, so the {} that reaches the application can only have come from
    // the source.
    request.body.clear();
    request.body_source = [](std::size_t) -> std::optional<Bytes> { return Bytes{'{', '}'}; };
    Answer answer = send(request);
    EXPECT_EQ(answer.outcome(), "ok");
    EXPECT_EQ(host->dispatched, std::vector<std::string>{"app:set_unread"});
}

TEST_F(Router, AWrongKeyIsDroppedBeforeItsBodyIsParsed) {
    host->grant("set_unread");
    SchemeRequest request = call_request("set_unread", "https://service.test", "{not json");
    for (auto& [name, value] : request.headers) {
        if (name == names::key_header)
            value = "jihgfedcba9876543210";
    }
    // The call is dropped silently rather than refused with a parse error, so the key is compared
    // before the body is parsed.
    EXPECT_FALSE(send(request).given);
    // The same body with the right key is refused with the reader's text.
    EXPECT_NE(send(call_request("set_unread", "https://service.test", "{not json"))
                  .body()
                  .find("parse error"),
              std::string::npos);
}

TEST_F(Router, OriginsAreLocalForTheLocalContentAndRegisteredSchemes) {
    host->registered_schemes = {"custom"};
    struct Case {
        std::string origin;
        bool local;
    };
    const std::vector<Case> cases = {
        {std::string(names::local_scheme) + "://localhost", true},
        {std::string(names::local_scheme) + "://localhost/index.html", true},
        {std::string(names::local_scheme) + "://elsewhere", false},
        {"custom://anything", true},
        {"https://localhost", false},
        {"https://service.test", false},
        {"http://localhost:5173", false},
    };
    for (const Case& test : cases) {
        host->last_origin_local.reset();
        send(call_request("anything", test.origin));
        ASSERT_TRUE(host->last_origin_local.has_value()) << test.origin;
        EXPECT_EQ(*host->last_origin_local, test.local) << test.origin;
    }
}

// Pages under the path of app_content_url are local; another path, or another port on the same
// host, is not. A value that is not a URL makes create fail.
TEST_F(Router, AppContentUrlMakesPagesBelowItLocal) {
    auto created = Bridge::create(host, BridgeOptions{.app_content_url = "https://app.test/ui/"});
    ASSERT_TRUE(created.has_value());
    bridge = *created;
    for (auto [origin, local] :
         std::vector<std::pair<std::string, bool>>{{"https://app.test/ui/page", true},
                                                   {"https://app.test/other", false},
                                                   {"https://app.test:8443/ui/", false}}) {
        host->last_origin_local.reset();
        send(call_request("anything", origin));
        EXPECT_EQ(host->last_origin_local, local) << origin;
    }
    EXPECT_FALSE(Bridge::create(host, BridgeOptions{.app_content_url = "not a url"}).has_value());
}

// With checks_app_commands off, an app command from a local origin skips the grant check and
// reaches the application, which has no handler and answers not found. The same command from a
// remote origin, and a plugin command from a local one, are still checked. Only the first was
// dispatched.
TEST_F(Router, TheCheckIsSkippedOnlyForLocalAppCommandsOfATableThatAllowsIt) {
    host->table.checks_app_commands = false;
    const std::string local = std::string(names::local_scheme) + "://localhost";
    Answer app = send(call_request("unknown", local));
    EXPECT_EQ(app.body(), R"("Command unknown not found")");
    Answer remote = send(call_request("unknown", "https://service.test"));
    EXPECT_EQ(remote.body(), R"("Command unknown not allowed by ACL")");
    Answer plugin = send(call_request("plugin:x|y", local));
    EXPECT_EQ(plugin.body(), R"("Command plugin:x|y not allowed by ACL")");
    EXPECT_EQ(host->dispatched, std::vector<std::string>{"app:unknown"});
}

// Commands of the form plugin:NAME|CMD go to service NAME with CMD taken up to the next |, so
// |extra is dropped. A command with no | gives an empty CMD, shown by the two spaces in its text.
// A handler returning false answers Command CMD not found, and a missing service answers plugin
// NAME not found without dispatch.
TEST_F(Router, ServiceCallsAreRoutedByName) {
    host->services["notification"] = [](Invocation& call) {
        if (call.command != "notify")
            return false;
        call.resolver.resolve("shown");
        return true;
    };
    for (std::string command :
         {"plugin:notification|notify", "plugin:notification|other", "plugin:missing|x",
          "plugin:notification|notify|extra", "plugin:notification"}) {
        host->grant(command);
    }
    EXPECT_EQ(send(call_request("plugin:notification|notify")).body(), R"("shown")");
    EXPECT_EQ(send(call_request("plugin:notification|notify|extra")).body(), R"("shown")");
    EXPECT_EQ(send(call_request("plugin:notification|other")).body(),
              R"("Command other not found")");
    EXPECT_EQ(send(call_request("plugin:notification")).body(), R"("Command  not found")");
    EXPECT_EQ(send(call_request("plugin:missing|x")).body(), R"("plugin missing not found")");
    EXPECT_EQ(host->dispatched,
              (std::vector<std::string>{"notification:notify", "notification:notify",
                                        "notification:other", "notification:"}));
}

// Without an app_handler nothing claims the granted call, and it is answered not found.
TEST_F(Router, AnUnhandledAppCommandIsNotFound) {
    host->grant("set_unread");
    Answer answer = send(call_request("set_unread"));
    EXPECT_EQ(answer.outcome(), "error");
    EXPECT_EQ(answer.body(), R"("Command set_unread not found")");
}

TEST_F(Router, AnAnswerFromAWorkerIsDeliveredOnTheMainThreadOnce) {
    host->grant("check_updates");
    std::thread worker;
    // The handler hands a copy of the resolver to a worker thread and returns. The worker resolves
    // and then rejects, and the answer must carry the resolved value, not the later rejection, and
    // arrive on the test thread.
    host->app_handler = [&worker](Invocation& call) {
        worker = std::thread([resolver = call.resolver]() mutable {
            resolver.resolve(Json{{"current", "1.0.0"}});
            resolver.reject_text("too late");
        });
        return true;
    };
    auto answer = std::make_shared<Answer>();
    std::thread::id answered_on;
    bridge->handle_scheme_request(call_request("check_updates"), "main",
                                  [answer, &answered_on](SchemeResponse response) {
                                      answered_on = std::this_thread::get_id();
                                      answer->given = true;
                                      answer->response = std::move(response);
                                  });
    worker.join();
    // Joining first ensures both results were given. The default GLib context is then iterated
    // without blocking for up to five seconds until the answer is delivered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answer->given && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(answer->given);
    EXPECT_EQ(answered_on, std::this_thread::get_id());
    EXPECT_EQ(answer->body(), R"({"current":"1.0.0"})");
}

// A string result with a byte that is not valid UTF-8 is sent with the replacement sequence in its
// place, instead of making serialization throw.
TEST_F(Router, InvalidUtf8InAnAnswerIsReplacedNotThrown) {
    host->grant("text");
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve(std::string("a\xFF"));
        return true;
    };
    EXPECT_EQ(send(call_request("text")).body(), "\"a\xEF\xBF\xBD\"");
}

// A path of / serves /index.html, and the query is ignored when finding the file. The type follows
// the extension, and a file the host lacks gives 404.
TEST_F(Router, LocalContentIsServedWithItsType) {
    host->files["/index.html"] = {'<', 'p', '>'};
    host->files["/app.js"] = {'1'};
    const std::string base = std::string(names::local_scheme) + "://localhost";
    SchemeResponse index = bridge->serve_local_content(base + "/");
    EXPECT_EQ(index.status, 200u);
    EXPECT_EQ(index.content_type, "text/html");
    EXPECT_EQ(index.body, host->files["/index.html"]);
    EXPECT_EQ(bridge->serve_local_content(base + "/app.js?v=1").content_type, "text/javascript");
    EXPECT_EQ(bridge->serve_local_content(base + "/missing.css").status, 404u);
}

}  // namespace
}  // namespace bridge_test
