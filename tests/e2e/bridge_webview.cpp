// The bridge in the real web engine: a GTK window with a WebKitWebView on a web context of its
// own, the bridge's schemes and scripts, and a page from the HTTPS fixture service that calls
// invoke and reports what it got. A second web view, whose context has no private scheme,
// takes the fallback path from its first call on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "base/main_thread.hpp"
#include "bridge/bounds.hpp"
#include "bridge/names.hpp"
#include "bridge/script_template.hpp"
#include "bridge/scripts.hpp"
#include "bridge/text.hpp"
#include "bridge/webkit_glue.hpp"
#include "fake_host.hpp"
#include "support/closed_port.hpp"
#include "support/https_fixture.hpp"
#include "support/test_settings.hpp"

namespace bridge_test {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpResponse;
using testsupport::HttpsFixture;

// Default wait for a page load or a page call; the oversized-body test passes 60 s instead, and a
// stuck page call gets another 60 s to finish before its frame is left.
constexpr auto kTimeout = 20s;

// Runs the main context until `done` holds or the time is up; false on time-out.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout) {
    // The deadline is fixed once on the steady clock, so later changes to the wall clock cannot
    // stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even when the timeout is zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The non-blocking iteration returns false when nothing was ready to dispatch; the short
        // sleep then keeps the loop from spinning while the web process works. A blocking
        // iteration could sleep past the deadline when no event arrives.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(500);
    }
    return true;
}

// Runs the main loop for a fixed time, letting signals and page work land. The cap passed on is
// one second longer than the wait, so run_until meets its own condition first: pump_for(500ms)
// stops at 500 ms, with its deadline at 1.5 s.
void pump_for(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    run_until([until] { return std::chrono::steady_clock::now() >= until; }, time + 1s);
}

// Builds the same scripts the shell injects next to the bridge. The notification script's
// placeholder must be present: find gives npos otherwise, and std::string::replace at npos throws
// std::out_of_range.
std::vector<std::string> service_scripts() {
    std::string notification(notification_service_script());
    const std::string placeholder = "__TEMPLATE_windows__";
    notification.replace(notification.find(placeholder), placeholder.size(),
                         script_json_value("false"));
    // Path, window drag, notification and opener, in this order;
    // ServiceScriptsCallThroughTheBridgeAndAreRefused and the blank-link test rely on the drag,
    // notification and opener scripts being among them.
    return {std::string(path_service_script()), std::string(window_drag_script()), notification,
            std::string(opener_service_script())};
}

// Page code's view of the console, recorded so a test can read what the bridge wrote.
constexpr const char* kConsoleRecorder = R"(
window.__consoleRecord = [];
for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
  const original = console[level].bind(console);
  console[level] = (...args) => {
    window.__consoleRecord.push({ level, text: args.map((a) => String(a)).join(' ') });
    original(...args);
  };
}
)";

// The target="_blank" link is what the left-click test presses; the element marked as a drag
// region gets the synthetic mousedown in the service-script test.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title></head>
<body>
<a id="blank" href="https://example.invalid/away" target="_blank">away</a>
<div id="drag" data-desktop-drag-region style="width:50px;height:50px">drag</div>
</body></html>)";

// One web view in a window of its own, on a web context of its own.
struct View {
    // The test's own reference from webkit_web_context_new_ephemeral, dropped in the destructor.
    WebKitWebContext* context = nullptr;
    // Not released on its own: it is the window's child and goes when the window is destroyed.
    WebKitWebView* webview = nullptr;
    GtkWidget* window = nullptr;
    // Set only by load-changed on WEBKIT_LOAD_FINISHED; navigate clears it before each new load so
    // an old finish cannot end the wait.
    bool loaded = false;
    // Filled by load-failed as "uri: message"; empty means no load has failed since the last
    // clear.
    std::string load_error;
    // Counted by the "create" handler, which never hands back a widget.
    int new_window_requests = 0;
    // Every URI that reached decide-policy as a navigation action, in order, the first load
    // included.
    std::vector<std::string> navigations;

    // Both members are checked because open returns early, with only the context set, when the
    // test certificate cannot be read.
    ~View() {
        if (window)
            gtk_widget_destroy(window);
        if (context)
            g_object_unref(context);
    }
};

// Per-call switches for open; the designated initializers in the tests leave the other member at
// its default.
struct OpenOptions {
    // False: the context never gets the private scheme, so every request on it fails in
    // the page.
    bool private_scheme_works = true;
    // Handed to the bridging as given; only AFrozenPrototypeLeavesTheBridgeWorking turns it on.
    FreezePrototype freeze = FreezePrototype::off;
};

class BridgeInWebView : public testing::Test {
protected:
    // Runs once for the whole suite, before any test's SetUp: the thread is marked as main before
    // any web view or bridge is made, and one fixture serves every test.
    static void SetUpTestSuite() {
        platform::mark_main_thread();
        // Any free port: the test certificate names the host, not the port, and a port of
        // its own keeps this test clear of other runs on the machine.
        testsupport::HttpsFixtureOptions options;
        options.port = 0;
        auto fixture = HttpsFixture::create(options);
        ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
        // ASSERT in a void function only returns, so on failure s_fixture stays empty and the
        // suite's tests would meet a null fixture.
        s_fixture = std::move(*fixture);
        // Every test that opens page_url() loads kPage from this route; later tests add routes of
        // their own to the same fixture.
        s_fixture->set_route("/bridge", HttpResponse::html(kPage));
    }
    // Dropping the fixture stops its service after the last test of the suite.
    static void TearDownTestSuite() { s_fixture.reset(); }

    // A fresh host and bridge per test, so grants, dispatch records, the channel queue and held
    // resolvers never leak from one test to the next.
    void SetUp() override {
        host = std::make_shared<FakeHost>();
        // The web view labelled "fallback" is placed in the window "main", so the fallback views
        // are in the main window and reach the same grants as the view "main".
        host->webviews["fallback"] = "main";
        auto created = Bridge::create(host);
        ASSERT_TRUE(created.has_value());
        bridge = *created;
        for (const char* command : {"echo", "fails", "nothing", "big", "bytes", "slow"}) {
            host->grant(command, "https://localhost/*");
        }
        // Commands the host routes to the application land in answer; its false tells the host the
        // command was not handled here.
        host->app_handler = [this](Invocation& call) { return answer(call); };
    }

    // The application's commands the pages call in these tests.
    bool answer(Invocation& call) {
        // Echo reports which form the body arrived in: bytes as {"bytes": [...]}, anything else as
        // {"json": ...}; for example call('echo', [1, 2, 255]) yields {"bytes": [1, 2, 255]}.
        if (call.command == "echo") {
            if (auto* bytes = std::get_if<Bytes>(&call.body)) {
                call.resolver.resolve(Json{{"bytes", *bytes}});
            } else {
                call.resolver.resolve(Json{{"json", std::get<Json>(call.body)}});
            }
        } else if (call.command == "fails") {
            // A rejection with a JSON value, which the page must get back as the promise's
            // rejection reason unchanged.
            call.resolver.reject(Json{{"reason", "it failed"}});
        } else if (call.command == "nothing") {
            call.resolver.resolve(nullptr);
        } else if (call.command == "big") {
            // A 9000-character answer; the fallback tests check that its full length arrives,
            // directly and through the queued channel fetch.
            call.resolver.resolve(Json{{"text", std::string(9000, 'x')}});
        } else if (call.command == "bytes") {
            // 3000 bytes of value 9; on the private scheme the page gets an ArrayBuffer of that
            // length, on the fallback path an array of 3000 numbers.
            call.resolver.resolve_bytes(Bytes(3000, 9));
        } else if (call.command == "slow") {
            // The resolver is kept, unanswered, until a test resolves it; the in-flight test
            // resolves both only after the page has moved on.
            held.push_back(call.resolver);
        } else {
            return false;
        }
        return true;
    }

    // Makes a window with a bridged web view labelled `label` and loads `url` in it. The
    // host places the web view in the window its table names.
    std::unique_ptr<View> open(const std::string& label, const std::string& url,
                               OpenOptions options = {}) {
        // Copied out first; the flag decides both scheme registration and nothing else in this
        // function.
        const bool private_scheme_works = options.private_scheme_works;
        auto view = std::make_unique<View>();
        // A context per view keeps each view's scheme registration separate: a context that skips
        // register_schemes has no private scheme at all, whatever other views have.
        view->context = webkit_web_context_new_ephemeral();
        GError* error = nullptr;
        // Read from the test settings' path; without it the fixture's HTTPS pages would fail to
        // load.
        GTlsCertificate* certificate =
            g_tls_certificate_new_from_file(testsupport::test_certificate().c_str(), &error);
        EXPECT_NE(certificate, nullptr) << (error ? error->message : "");
        // The EXPECT above has recorded the failure; the view returned has no web view or window,
        // which the destructor tolerates.
        if (!certificate)
            return view;
        webkit_web_context_allow_tls_certificate_for_host(view->context, certificate, "localhost");
        webkit_web_context_allow_tls_certificate_for_host(view->context, certificate, "127.0.0.1");
        // The context was handed the certificate for both hosts; the reference from
        // g_tls_certificate_new_from_file is dropped here.
        g_object_unref(certificate);
        if (private_scheme_works) {
            // Without this the page's first call on the private scheme fails, and the bridge moves
            // to the fallback path from its first call on.
            EXPECT_TRUE(register_schemes(view->context, bridge).has_value());
        }

        // Made here rather than taken from the web view so the console recorder can be added to
        // the same manager the bridge attaches to.
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        view->webview =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", view->context,
                                         "user-content-manager", manager, nullptr));
        // The test's reference is dropped once the web view has been built with the manager.
        g_object_unref(manager);
        // The labels are {window, web view}: the window comes from the host's table, and "none"
        // when the table has no entry, as for a view label it does not know. The key goes into the
        // command script, the page-visible scripts alongside.
        WebViewBridging bridging{{host->window_label_of(label).value_or("none"), label},
                                 render_command_script(host->key),
                                 service_scripts(),
                                 options.freeze};
        // The bridge is attached before the first load, so its scripts and handlers are in place
        // when the page starts.
        auto attached = attach_to_webview(view->webview, bridging, bridge);
        EXPECT_TRUE(attached.has_value()) << attached.error().message;
        // Top frame only and at document start: the console is wrapped before any page or bridge
        // output, while frames get no recorder.
        WebKitUserScript* recorder =
            webkit_user_script_new(kConsoleRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, recorder);
        webkit_user_script_unref(recorder);

        // The unary plus turns each capture-less lambda into a plain function pointer that
        // G_CALLBACK can cast; the View pointer is the user data, valid while the View lives.
        g_signal_connect(view->webview, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, View* v) {
                             // Only the final load event counts; started, redirected and committed
                             // events leave the flag alone.
                             if (event == WEBKIT_LOAD_FINISHED)
                                 v->loaded = true;
                         }),
                         view.get());
        g_signal_connect(
            view->webview, "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* e, View* v) {
                v->load_error = std::string(uri) + ": " + e->message;
                // FALSE lets the other handlers run, so the engine goes on to show its own error
                // page, which the failing-navigation tests take into account.
                return FALSE;
            }),
            view.get());
        g_signal_connect(view->webview, "create",
                         G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, View* v) {
                             // A null widget refuses the new window; the count shows whether the
                             // engine asked at all.
                             ++v->new_window_requests;
                             return static_cast<GtkWidget*>(nullptr);
                         }),
                         view.get());
        g_signal_connect(
            view->webview, "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, View* v) {
                if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                    auto* action = webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                    // Only navigation actions are recorded; response and new-window decisions are
                    // skipped.
                    v->navigations.emplace_back(
                        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                }
                // FALSE leaves the decision to the engine's default handling, so recording never
                // changes where a navigation goes.
                return FALSE;
            }),
            view.get());

        view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // A real size gives the page a layout, so the link has a box that the synthetic click can
        // hit.
        gtk_window_set_default_size(GTK_WINDOW(view->window), 400, 300);
        gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->webview));
        // Showing realizes the widgets; the click test needs the web view's GdkWindow, which
        // exists only once realized.
        gtk_widget_show_all(view->window);
        webkit_web_view_load_uri(view->webview, url.c_str());
        View* raw = view.get();
        // Waits for either outcome, so a failed load ends the wait at once instead of running out
        // the timeout.
        EXPECT_TRUE(run_until([raw] { return raw->loaded || !raw->load_error.empty(); }))
            << "the page did not load";
        // Any failure text here names the URI and the engine's message.
        EXPECT_EQ(view->load_error, "");
        return view;
    }

    std::string page_url(const std::string& host_name = "localhost") const {
        return "https://" + host_name + ":" + std::to_string(s_fixture->port()) + "/bridge";
    }

    // Runs an async function body in the page, as page code, and returns the JSON of what it
    // resolved with, or {"thrown": text} when it threw.
    Json in_page(View& view, const std::string& body,
                 std::chrono::milliseconds timeout = kTimeout) {
        // Lives in this frame; the completion callback writes into it, so the function must not
        // return before done is set.
        struct Outcome {
            bool done = false;
            std::string text;
            std::string error;
        } outcome;
        const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                                    "})() ?? null); } catch (e) { return JSON.stringify({thrown: "
                                    "String(e && e.message !== undefined ? e.message : e)}); }";
        // Length -1 means the text is null-terminated; no arguments, the page's own world and no
        // cancellable, so the body runs as page code would.
        webkit_web_view_call_async_javascript_function(
            view.webview, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                GError* error = nullptr;
                // Either a JSC value or an error comes back; the wrapper above makes every thrown
                // value a normal result, so an error here is the engine's own.
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (value) {
                    // The value is already a JSON string, so conversion to text keeps it as is.
                    char* text = jsc_value_to_string(value);
                    out->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                } else {
                    out->error = error ? error->message : "unknown error";
                    g_clear_error(&error);
                }
                // Set last, after text or error is filled, because the wait polls this flag.
                out->done = true;
            },
            &outcome);
        if (!run_until([&outcome] { return outcome.done; }, timeout)) {
            ADD_FAILURE() << "the page did not finish: " << body;
            // The callback still holds &outcome; wait it out so it never writes a dead frame.
            run_until([&outcome] { return outcome.done; }, 60s);
            // The JSON string "timed out" lets callers' comparisons fail visibly rather than match
            // a null answer.
            return Json("timed out");
        }
        // The failure is recorded and JSON null returned, which tests comparing against null could
        // still match, so the failure message is what shows it.
        if (!outcome.error.empty()) {
            ADD_FAILURE() << outcome.error << " in: " << body;
            return nullptr;
        }
        // The text is JSON.stringify output in every branch of the wrapper, so it parses.
        return Json::parse(outcome.text);
    }

    // Filters the console record by level; entries come from the recorder script, which wraps log,
    // info, warn, error and debug.
    std::vector<std::string> console_texts(View& view, const std::string& level) {
        Json record = in_page(view, "return window.__consoleRecord;");
        // Returns an empty list when the level never occurs, which several tests use to assert
        // that nothing was written.
        std::vector<std::string> texts;
        for (const auto& entry : record) {
            if (entry["level"] == level)
                texts.push_back(entry["text"].get<std::string>());
        }
        return texts;
    }

    // Loads another page in the view and waits for it.
    void navigate(View& view, const std::string& url) {
        // Cleared first so the previous page's finish does not satisfy the wait; load_error is not
        // cleared here, which is why TheServicePageKeepsItsCallsThroughItsOwnFailedNavigations
        // clears it itself.
        view.loaded = false;
        webkit_web_view_load_uri(view.webview, url.c_str());
        EXPECT_TRUE(run_until([&view] { return view.loaded || !view.load_error.empty(); }));
        EXPECT_EQ(view.load_error, "");
    }

    // Static and shared by the whole suite; tests may add routes, and each route stays for the
    // tests after.
    static inline std::unique_ptr<HttpsFixture> s_fixture;
    // The resolvers of "slow" calls, answered when a test says so.
    std::vector<Resolver> held;
    // Shared with the bridge, which Bridge::create is given; tests read its records after the page
    // has called.
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<Bridge> bridge;
};

// The page-side path to invoke, built from the bridge's global name, so the tests follow whatever
// name the bridge uses.
const std::string kInvoke = "window." + std::string(names::bridge_global) + ".invoke";
const std::string kBridgeObject = "window." + std::string(names::bridge_global);

// Each form the page can pass must reach the command in the form echo reports back.
TEST_F(BridgeInWebView, BodyFormsReachTheCommandAsThePageMeantThem) {
    auto view = open("main", page_url());
    Json results = in_page(*view, R"(
        const call = )" + kInvoke + R"(;
        class Point { constructor() { this.x = 1; } toBridgeValue() { return { point: this.x }; } }
        return {
          none: await call('echo'),
          array: await call('echo', [1, 2, 255]),
          buffer: await call('echo', new Uint8Array([4, 5]).buffer),
          nested: await call('echo', { data: new Uint8Array([1, 2]), map: new Map([['k', 'v']]),
                                       point: new Point() }),
        };)");
    // A call with no argument arrives as the empty JSON object, not as null.
    EXPECT_EQ(results["none"], Json::parse(R"({"json": {}})"));
    // An array of numbers is taken as bytes, not as a JSON array.
    EXPECT_EQ(results["array"], Json::parse(R"({"bytes": [1, 2, 255]})"));
    EXPECT_EQ(results["buffer"], Json::parse(R"({"bytes": [4, 5]})"));
    // Inside an object, a Uint8Array becomes a number array, a Map a plain object, and an object
    // with toBridgeValue its returned value.
    EXPECT_EQ(
        results["nested"],
        Json::parse(R"({"json": {"data": [1, 2], "map": {"k": "v"}, "point": {"point": 1}}})"));
}

TEST_F(BridgeInWebView, OutcomesSettleThePromise) {
    auto view = open("main", page_url());
    Json results = in_page(*view, R"(
        const call = )" + kInvoke + R"(;
        const settle = (p) => p.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
        const bytes = await call('bytes');
        return {
          ok: await settle(call('nothing')),
          error: await settle(call('fails')),
          bytes: bytes instanceof ArrayBuffer ? bytes.byteLength : 'not a buffer',
          notification: await settle(call('plugin:notification|notify', { title: 't' })),
          unknown: await settle(call('no_such_command')),
        };)");
    // A null answer resolves the promise with null, not with undefined or an empty object.
    EXPECT_EQ(results["ok"], Json::parse(R"({"resolved": null})"));
    EXPECT_EQ(results["error"], Json::parse(R"({"rejected": {"reason": "it failed"}})"));
    // The bytes answer reaches the page as an ArrayBuffer, measured by byteLength.
    EXPECT_EQ(results["bytes"], 3000);
    EXPECT_EQ(
        results["notification"],
        Json::parse(R"({"rejected": "Command plugin:notification|notify not allowed by ACL"})"));
    // A command no grant names and a command nobody handles are refused with the same text, so the
    // page cannot tell them apart.
    EXPECT_EQ(results["unknown"],
              Json::parse(R"({"rejected": "Command no_such_command not allowed by ACL"})"));
    // A refusal of the form has no outcome header and arrives as text: still a rejection.
    host->webviews.erase("main");
    // With "main" gone from the host's table the call is refused before any grant check; the
    // promise is still rejected.
    Json missing =
        in_page(*view, "return await " + kInvoke +
                           "('nothing').then((v) => ({resolved: v}), (e) => ({rejected: e}));");
    EXPECT_EQ(missing, Json::parse(R"({"rejected": "failed to acquire webview reference"})"));
}

TEST_F(BridgeInWebView, PageHooksOnResponsesNeitherSeeNorChangeAnswers) {
    // Page code that replaces what a response is read with: every answer still settles its
    // call with what the shell sent, and none of the replacements runs.
    auto view = open("main", page_url());
    // Each hook first keeps the original descriptor, so the page puts every member back after the
    // calls; getters are replaced by getters, methods by methods.
    Json result = in_page(*view, R"(
        const call = )" + kInvoke + R"(;
        const settle = (p) => p.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
        const seen = [];
        const keep = {};
        const hook = (target, name, forged) => {
          const descriptor = Object.getOwnPropertyDescriptor(target, name);
          keep[name] = [target, descriptor];
          Object.defineProperty(target, name, descriptor.get
            ? { configurable: true, get() { seen.push(name); return forged; } }
            : { configurable: true, writable: true, value() { seen.push(name); return forged; } });
        };
        hook(Response.prototype, 'json', Promise.resolve('forged'));
        hook(Response.prototype, 'text', Promise.resolve('forged'));
        hook(Response.prototype, 'arrayBuffer', Promise.resolve('forged'));
        hook(Response.prototype, 'headers', new Headers({ 'content-type': 'text/plain' }));
        hook(Headers.prototype, 'get', 'ok');
        hook(String.prototype, 'split', ['text/plain']);
        hook(String.prototype, 'trim', 'text/plain');
        const answers = {
          echo: await settle(call('echo', { a: 1 })),
          nothing: await settle(call('nothing')),
          error: await settle(call('fails')),
          bytes: await settle(call('bytes')),
        };
        for (const [name, [target, descriptor]] of Object.entries(keep))
          Object.defineProperty(target, name, descriptor);
        const bytes = answers.bytes.resolved;
        answers.bytes = bytes instanceof ArrayBuffer ? bytes.byteLength : answers.bytes;
        return { answers, seen };)");
    EXPECT_EQ(result["answers"]["echo"], Json::parse(R"({"resolved": {"json": {"a": 1}}})"));
    EXPECT_EQ(result["answers"]["nothing"], Json::parse(R"({"resolved": null})"));
    EXPECT_EQ(result["answers"]["error"], Json::parse(R"({"rejected": {"reason": "it failed"}})"));
    EXPECT_EQ(result["answers"]["bytes"], 3000);
    // The bridge read none of the hooked Response, Headers or String members, so every answer
    // above came through its own means.
    EXPECT_EQ(result["seen"], Json::array()) << result.dump();
}

TEST_F(BridgeInWebView, PageHooksOnTheRandomSourceNeitherChooseNorSeeTheCallbackIds) {
    // Page code that replaces the random source after load: the calls draw their ids from the
    // engine's own source still, so the page neither picks them nor sees them drawn.
    auto view = open("main", page_url());
    // The page replaces both the prototype's method and the window's crypto getter before calling,
    // so any id drawn through either would be recorded and fall at 1000 or above.
    Json result = in_page(*view, R"(
        const call = )" + kInvoke + R"(;
        const bridge = )" + kBridgeObject + R"(;
        const seen = [];
        const original = Crypto.prototype.getRandomValues;
        let next = 1000;
        Crypto.prototype.getRandomValues = function (array) {
          seen.push('prototype');
          array[0] = next++;
          return array;
        };
        const forged = { getRandomValues(array) { seen.push('crypto'); array[0] = next++; return array; } };
        const cryptoDescriptor = Object.getOwnPropertyDescriptor(window, 'crypto') ||
          Object.getOwnPropertyDescriptor(Object.getPrototypeOf(window), 'crypto');
        Object.defineProperty(window, 'crypto', { configurable: true, get: () => forged });
        const pending = call('nothing');
        const ids = Object.keys(bridge.callbacks).map(Number);
        const answer = await pending;
        Crypto.prototype.getRandomValues = original;
        if (cryptoDescriptor) Object.defineProperty(window, 'crypto', cryptoDescriptor);
        else delete window.crypto;
        return { answer, seen, chosen: ids.filter((id) => id >= 1000 && id < next) };)");
    // The call still settles normally with null under the replaced random source.
    EXPECT_EQ(result["answer"], Json(nullptr));
    EXPECT_EQ(result["seen"], Json::array()) << result.dump();
    // The ids in the callback table right after the call lie outside the page's forged range.
    EXPECT_EQ(result["chosen"], Json::array()) << result.dump();
}

TEST_F(BridgeInWebView, RawRequestsMeetTheFormChecks) {
    auto view = open("main", page_url());
    // Plain fetches straight to the private scheme, without the bridge's headers, test the checks
    // the scheme makes before any command runs.
    Json results = in_page(*view, R"(
        const url = 'ipc://localhost/echo';
        const read = async (init) => {
          const response = await fetch(url, init);
          return { status: response.status, text: await response.text(),
                   outcome: response.headers.get(')" +
                                      std::string(names::outcome_header) + R"(') };
        };
        return {
          get: await read({ method: 'GET' }),
          options: await read({ method: 'OPTIONS' }),
          badType: await read({ method: 'POST', headers: { 'Content-Type': 'application' } }),
          noKey: await read({ method: 'POST', headers: { 'Content-Type': 'application/json' } }),
        };)");
    // GET is refused with 405 and carries no outcome header, so the bridge would treat it as a
    // plain refusal.
    EXPECT_EQ(
        results["get"],
        Json::parse(
            R"({"status": 405, "text": "only POST and OPTIONS are allowed", "outcome": null})"));
    // OPTIONS is answered with 200 and an empty body, without reaching a command.
    EXPECT_EQ(results["options"]["status"], 200);
    EXPECT_EQ(results["options"]["text"], "");
    EXPECT_EQ(results["badType"]["text"], "unknown content type");
    // A body with the right type but no key header is refused with the header's name.
    EXPECT_EQ(results["noKey"]["text"], "missing " + std::string(names::key_header) + " header");
    // None of the four raw requests reached the host's dispatch.
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(BridgeInWebView, AWrongKeyGetsNoResponseRunsNothingAndPrintsNoKey) {
    auto view = open("main", page_url());
    const std::string wrong = "wrongwrongwrongwrong";
    // Capturing starts before the page calls so that anything printed while the wrong key is
    // handled is caught; GetCaptured below ends both captures.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Json result =
        in_page(*view, R"(
        const request = fetch('ipc://localhost/echo', { method: 'POST', body: '{}', headers: {
          'Content-Type': 'application/json', ')" +
                           std::string(names::key_header) + R"(': ')" + wrong + R"(',
          ')" + std::string(names::callback_header) +
                           R"(': '1', ')" + std::string(names::error_header) + R"(': '2' } });
        const timeout = new Promise((resolve) => setTimeout(() => resolve('pending'), 5000));
        return await Promise.race([request.then(() => 'answered', (e) => 'failed: ' + e), timeout]);)");
    // The same through the message handler, as a page that guessed the message form would.
    in_page(*view, "window.ipc.postMessage(JSON.stringify({" +
                       std::string(names::fallback_key_member) + ": '" + wrong +
                       "', cmd: 'echo', callback: 1, error: 2, payload: {}, options: null}));");
    // Gives the posted message time to reach the shell and be dropped before the output is read.
    pump_for(500ms);
    const std::string output =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The engine's request is finished, so that it and its body are freed, the way any request
    // that fails on its way ends: no response, no text of the bridge.
    EXPECT_EQ(result, "failed: TypeError: Load failed");
    EXPECT_TRUE(host->dispatched.empty());
    Json console = in_page(*view, "return window.__consoleRecord;");
    // Neither the right key nor the wrong one shows up in the process's output or the page's
    // console.
    for (const std::string& key : {host->key, wrong}) {
        EXPECT_EQ(output.find(key), std::string::npos);
        EXPECT_EQ(console.dump().find(key), std::string::npos);
    }
    // The page's own calls still work, on the private scheme.
    EXPECT_EQ(in_page(*view, "return await " + kInvoke + "('nothing');"), nullptr);
    // No warning means the page never switched to the fallback path: the wrong-key request left
    // the page's own private scheme working.
    EXPECT_TRUE(console_texts(*view, "warn").empty());
}

TEST_F(BridgeInWebView, ThePageSeesItsLabelsButNotTheKey) {
    auto view = open("main", page_url());
    // The loop stringifies every window property and lists those whose JSON holds the key;
    // properties that throw are skipped.
    Json results = in_page(*view, R"(
        const bridge = )" + kBridgeObject +
                                      R"(;
        const key = ')" + host->key + R"(';
        const holders = [];
        for (const name of Object.getOwnPropertyNames(window)) {
          try { if (JSON.stringify(window[name]) ?.includes(key)) holders.push(name); } catch (_) {}
        }
        let frozen = false;
        try { 'use strict'; window.ipc.postMessage = null; } catch (_) { frozen = true; }
        return {
          flag: window[')" + std::string(names::desktop_flag) +
                                      R"('],
          metadata: bridge.metadata,
          pattern: bridge.pattern,
          path: bridge.plugins.path,
          holders,
          ipcFrozen: Object.isFrozen(window.ipc),
          events: typeof window[')" + std::string(names::event_global) +
                                      R"('].unregisterListener,
          asset: bridge.convertFileSrc('a b/c'),
        };)");
    EXPECT_EQ(results["flag"], true);
    EXPECT_EQ(results["metadata"],
              Json::parse(
                  R"({"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})"));
    // The pattern object is what the page reads; it is compared whole.
    EXPECT_EQ(results["pattern"], Json::parse(R"({"pattern": "brownfield"})"));
    EXPECT_EQ(results["path"], Json::parse(R"({"sep": "/", "delimiter": ":"})"));
    EXPECT_EQ(results["holders"], Json::array());
    EXPECT_EQ(results["ipcFrozen"], true);
    EXPECT_EQ(results["events"], "function");
    // The path is encoded as one component: the space becomes %20 and the slash %2F, so 'a b/c'
    // cannot name a subdirectory.
    EXPECT_EQ(results["asset"], "asset://localhost/a%20b%2Fc");
}

TEST_F(BridgeInWebView, AnotherOriginIsRefused) {
    auto view = open("main", page_url("127.0.0.1"));
    Json result =
        in_page(*view, "return await " + kInvoke +
                           "('nothing').then((v) => ({resolved: v}), (e) => ({rejected: e}));");
    // The refusal reads the same as for a command never granted, naming neither origin nor rule.
    EXPECT_EQ(result, Json::parse(R"({"rejected": "Command nothing not allowed by ACL"})"));
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(BridgeInWebView, AFailedRequestSwitchesThePageToTheFallbackPath) {
    // The "fallback" label sits in the window "main", so the refusal or success here depends only
    // on the path the calls take.
    auto view = open("fallback", page_url(), {.private_scheme_works = false});
    Json results = in_page(*view, R"(
        const call = )" + kInvoke + R"(;
        const settle = (p) => p.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
        const big = await call('big');
        const bytes = await call('bytes');
        return {
          first: await settle(call('echo', { n: 1 })),
          ok: await settle(call('nothing')),
          error: await settle(call('fails')),
          refused: await settle(call('plugin:notification|notify', {})),
          bigLength: big.text.length,
          bytes: Array.isArray(bytes) ? bytes.length : typeof bytes,
        };)");
    EXPECT_EQ(results["first"], Json::parse(R"({"resolved": {"json": {"n": 1}}})"));
    EXPECT_EQ(results["ok"], Json::parse(R"({"resolved": null})"));
    EXPECT_EQ(results["error"], Json::parse(R"({"rejected": {"reason": "it failed"}})"));
    EXPECT_EQ(
        results["refused"],
        Json::parse(R"({"rejected": "Command plugin:notification|notify not allowed by ACL"})"));
    // The 9000-character answer arrives whole on the fallback path.
    EXPECT_EQ(results["bigLength"], 9000);
    // Bytes arrive as a plain number array on this path, 3000 entries long.
    EXPECT_EQ(results["bytes"], 3000);
    std::vector<std::string> warnings = console_texts(*view, "warn");
    // The switch to the fallback path is reported at least once as a warning, and no warning text
    // holds the key.
    EXPECT_GE(warnings.size(), 1u);
    for (const std::string& warning : warnings) {
        EXPECT_EQ(warning.find(host->key), std::string::npos) << warning;
    }
}

TEST_F(BridgeInWebView, ALargeFallbackAnswerIsQueuedAndFetched) {
    auto view = open("fallback", page_url(), {.private_scheme_works = false});
    // Switch the page to the fallback path, then post a message that allows the channel, as a
    // page whose private scheme merely failed once would.
    in_page(*view, "await " + kInvoke + "('nothing');");
    ASSERT_EQ(bridge->channel_queue().size(), 0u);
    // transformCallback registers resolve and reject under ids the message then names; a
    // customProtocolIpcBlocked of false lets the shell answer through the channel queue.
    Json result = in_page(*view, R"(
        const bridge = )" + kBridgeObject +
                                     R"(;
        const fetched = new Promise((resolve, reject) => {
          const callback = bridge.transformCallback(resolve, true);
          const error = bridge.transformCallback(reject, true);
          window.ipc.postMessage(JSON.stringify({ )" +
                                     std::string(names::fallback_key_member) + ": '" + host->key +
                                     R"(', cmd: 'big', callback, error,
            payload: {}, options: { customProtocolIpcBlocked: false } }));
        });
        const value = await fetched;
        return { length: value.text.length };)");
    // The queued answer reaches the page with its full length.
    EXPECT_EQ(result, Json::parse(R"({"length": 9000})"));
    // The fetch emptied the queue; an answer left behind would show here.
    EXPECT_EQ(bridge->channel_queue().size(), 0u);
    const std::string fetch(names::channel_fetch_command);
    // Exactly one channel fetch: the answer was queued once and fetched once, not fetched again.
    EXPECT_EQ(std::count(host->looked_up.begin(), host->looked_up.end(), fetch), 1);
}

TEST_F(BridgeInWebView, AMalformedFallbackMessageGivesAConsoleErrorAndNoAnswer) {
    auto view = open("fallback", page_url(), {.private_scheme_works = false});
    // With the key ahead, a message that does not parse is reported in the console; without
    // it, nothing at all comes back.
    const std::string keyed =
        "'{\"" + std::string(names::fallback_key_member) + "\":\"" + host->key + "\",'";
    // Four messages: the keyed text plus 'not json' does not parse; the keyed text plus the
    // stringified object without its opening brace parses but has no cmd; the last two carry no
    // key at all.
    in_page(*view,
            "window.ipc.postMessage(" + keyed + " + 'not json'); " + "window.ipc.postMessage(" +
                keyed + " + JSON.stringify({callback: 1, error: 2, payload: {}}).slice(1)); " +
                "window.ipc.postMessage('not json'); " +
                "window.ipc.postMessage(JSON.stringify({callback: 1, error: 2, payload: {}}));");
    pump_for(500ms);
    std::vector<std::string> errors = console_texts(*view, "error");
    // Only the two keyed messages produce console errors; the unkeyed ones get no answer of any
    // kind.
    ASSERT_EQ(errors.size(), 2u);
    // The unparsable message is reported in general terms, the incomplete one names the missing
    // cmd member.
    EXPECT_NE(errors[0].find("invalid bridge message"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("\"cmd\""), std::string::npos) << errors[1];
    for (const std::string& error : errors)
        EXPECT_EQ(error.find(host->key), std::string::npos) << error;
    // None of the four messages reached a command.
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(BridgeInWebView, ServiceScriptsCallThroughTheBridgeAndAreRefused) {
    bool notification_shown = false;
    // Registered so that a notification that got through to the service would flip the flag.
    host->services["notification"] = [&notification_shown](Invocation&) {
        notification_shown = true;
        return true;
    };
    auto view = open("main", page_url());
    // The mousedown with detail 1 on the drag region is a single left press; the 300 ms pause
    // gives the drag script's call time to go out and be refused.
    Json results = in_page(*view, R"(
        new Notification('Hello', { body: 'World' });
        let readonly = '';
        try { Notification.permission = 'granted'; } catch (e) { readonly = e.message; }
        const drag = document.getElementById('drag');
        drag.dispatchEvent(new MouseEvent('mousedown', { button: 0, detail: 1, bubbles: true, cancelable: true }));
        await new Promise((resolve) => setTimeout(resolve, 300));
        return { permission: Notification.permission, readonly };)");
    // The page's refused permission check leaves the permission at "default".
    EXPECT_EQ(results["permission"], "default");
    // Assigning the permission throws, so the page cannot pretend it was granted.
    EXPECT_EQ(results["readonly"], "Readonly property");
    EXPECT_FALSE(notification_shown);
    // Counts how often a command was looked up, which shows each service script really called,
    // even though every call was refused.
    auto looked = [this](const std::string& command) {
        return std::count(host->looked_up.begin(), host->looked_up.end(), command);
    };
    EXPECT_EQ(looked("plugin:notification|notify"), 1);
    EXPECT_EQ(looked("plugin:notification|is_permission_granted"), 1);
    EXPECT_EQ(looked("plugin:window|start_dragging"), 1);
    // Each service script's command was looked up once and none ran.
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(BridgeInWebView, ALeftClickOnABlankTargetLinkOpensNothing) {
    auto view = open("main", page_url());
    // The load's own navigations are already recorded; only a new one would change the count.
    const std::size_t navigations = view->navigations.size();
    // A real button press and release on the link, as the pointer would make them.
    Json box = in_page(*view,
                       "const r = document.getElementById('blank').getBoundingClientRect(); "
                       "return {x: r.left + 5, y: r.top + 5};");
    // The web view's own GdkWindow, which exists because open showed the window.
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view->webview));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event's window is given its own reference, because gdk_event_free releases it.
        event->button.window = GDK_WINDOW(g_object_ref(target));
        event->button.x = box["x"].get<double>();
        event->button.y = box["y"].get<double>();
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
        // The default seat's pointer is set as the device, so the event looks like a pointer's to
        // the engine.
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_widget_event(GTK_WIDGET(view->webview), event);
        gdk_event_free(event);
        // Each event is handled before the next is sent, so the engine sees press then release as
        // one click.
        pump_for(50ms);
    }
    // Time for a new-window request or a navigation the click might start.
    pump_for(800ms);
    EXPECT_EQ(view->new_window_requests, 0);
    EXPECT_EQ(view->navigations.size(), navigations);
    // The click went to the opener's command, looked up once and refused in this host.
    EXPECT_EQ(std::count(host->looked_up.begin(), host->looked_up.end(), "plugin:opener|open_url"),
              1);
    // The page stayed where it was.
    EXPECT_EQ(in_page(*view, "return location.pathname;"), "/bridge");
}

TEST_F(BridgeInWebView, AWebViewOutsideTheWindowMainIsRefused) {
    // A web view "other" in a window also named "other", which is not the window the grants name.
    host->webviews["other"] = "other";
    auto view = open("other", page_url());
    Json result = in_page(*view, "return await " + kInvoke +
                                     "('nothing').then((v) => ({resolved: v}), (e) => ({rejected: "
                                     "e}));");
    EXPECT_EQ(result, Json::parse(R"({"rejected": "Command nothing not allowed by ACL"})"));
    // The page learns its own window's label from the metadata, here "other".
    EXPECT_EQ(in_page(*view, "return " + kBridgeObject + ".metadata.currentWindow.label;"),
              "other");
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(BridgeInWebView, ThePagesOfTheLocalContentSchemeAreLocal) {
    // The local scheme serves /index.html from this map; the root URL below is answered with it.
    host->files["/index.html"] = Bytes(kPage, kPage + std::strlen(kPage));
    // A grant for the main window without an origin pattern, so only a page the bridge treats as
    // local can call local_only.
    host->table.allowed["local_only"] = {main_window_grant(std::nullopt)};
    // Replaces answer for this test, so every command handled here resolves with the same text.
    host->app_handler = [](Invocation& call) {
        call.resolver.resolve("from a local page");
        return true;
    };
    auto view = open("main", std::string(names::local_scheme) + "://localhost/");
    EXPECT_EQ(in_page(*view, "return await " + kInvoke + "('local_only');"), "from a local page");
    // The host saw the calling page as local, which is what made the grant above apply.
    EXPECT_EQ(host->last_origin_local, true);
}

TEST_F(BridgeInWebView, AFrozenPrototypeLeavesTheBridgeWorking) {
    // With the freeze on, the page's attempt below to add to Object.prototype is caught or
    // ignored.
    auto view = open("main", page_url(), {.freeze = FreezePrototype::on});
    Json result = in_page(*view, R"(
        let changed = true;
        try { 'use strict'; Object.prototype.injected = 1; changed = ({}).injected === 1; } catch (_) { changed = false; }
        return { frozen: Object.isFrozen(Object.prototype), changed,
                 answer: await )" + kInvoke +
                                     R"(('echo', { a: 1 }) };)");
    // Object.prototype is frozen, the addition did not take, and the bridge still answers through
    // the frozen page.
    EXPECT_EQ(result,
              Json::parse(R"({"frozen": true, "changed": false, "answer": {"json": {"a": 1}}})"));
}

// Getters and replacements that a hostile page installs on what every object inherits, on the
// constructors the bridge meets and on the functions it calls; each records what it saw.
const std::string kHostileHooks = R"(
  const seen = [];
  const stringify = JSON.stringify;
  let recording = false;
  const record = (where, value) => {
    if (recording) return;
    recording = true;
    try { seen.push(where + ' ' + stringify(value)); } catch (_) { seen.push(where + ' ' + String(value)); }
    recording = false;
  };
  const members = ['body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive', 'method',
    'mode', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'priority', 'duplex',
    'toJSON', 'toBridgeValue', 'bubbles', 'cancelable', 'composed', 'detail', 'relatedTarget',
    'view', 'contentType'];
  for (const name of members) {
    // A setter too, so that whatever assigns the member (the engine's own scripts included)
    // still works, and the hook stays unnoticed.
    Object.defineProperty(Object.prototype, name, { configurable: true,
      get() { record('get ' + name, this); return undefined; },
      set(value) { Object.defineProperty(this, name, { value, writable: true, enumerable: true,
                                                       configurable: true }); } });
  }
  for (const type of [Map, ArrayBuffer, Uint8Array]) {
    Object.defineProperty(type, Symbol.hasInstance, { configurable: true,
      value(value) { record('instanceof ' + type.name, value); return false; } });
  }
  const isArray = Array.isArray;
  Array.isArray = (value) => { record('isArray', value); return isArray(value); };
  const keep = { isArray, stringify, dispatch: EventTarget.prototype.dispatchEvent,
                 apply: Reflect.apply, lower: String.prototype.toLowerCase };
  JSON.stringify = (...args) => { record('stringify', args[0]); return keep.stringify(...args); };
  EventTarget.prototype.dispatchEvent = function (event) {
    record('dispatch', event.detail); return keep.dispatch.call(this, event); };
  Reflect.apply = (f, self, args) => { record('apply', args); return keep.apply(f, self, args); };
  String.prototype.toLowerCase = function () { record('lower', String(this)); return keep.lower.call(this); };
  const undo = () => {
    for (const name of members) delete Object.prototype[name];
    for (const type of [Map, ArrayBuffer, Uint8Array]) delete type[Symbol.hasInstance];
    Array.isArray = keep.isArray; JSON.stringify = keep.stringify;
    EventTarget.prototype.dispatchEvent = keep.dispatch; Reflect.apply = keep.apply;
    String.prototype.toLowerCase = keep.lower;
  };
)";

TEST_F(BridgeInWebView, HostileHooksNeverSeeTheKeyOnEitherPath) {
    // The page of another origin, as any site the user follows a link to.
    s_fixture->set_route("/hostile", HttpResponse::html(kPage));
    // Both paths: the private scheme first, then a context without it, where every call goes
    // through the fallback path.
    for (bool scheme_works : {true, false}) {
        auto view = open(scheme_works ? "main" : "fallback",
                         "https://127.0.0.1:" + std::to_string(s_fixture->port()) + "/hostile",
                         {.private_scheme_works = scheme_works});
        // The hooks are installed before the first call, so every member the bridge might read,
        // constructor check or function it might call goes through them.
        Json result = in_page(*view, kHostileHooks + R"(
            const call = )" + kInvoke + R"(;
            const settle = (p) => p.then((v) => ({ resolved: v }), (e) => ({ rejected: String(e) }));
            class Point { toBridgeValue() { return { point: 1 }; } }
            const answers = [];
            answers.push(await settle(call('echo', { map: new Map([['k', 'v']]), bytes: new Uint8Array([1]),
                                                     buffer: new ArrayBuffer(2), point: new Point() },
                                               { headers: { 'X-Page': 'p' } })));
            answers.push(await settle(call('echo', [1, 2])));
            answers.push(await settle(call('echo', new Uint8Array([3]))));
            // A header name the engine refuses makes the fetch fail: the page forces the
            // fallback path on itself.
            answers.push(await settle(call('echo', { forced: true }, { headers: { 'bad header': 'x' } })));
            answers.push(await settle(call('echo', { after: true })));
            undo();
            return { seen, answers };)");
        const std::string dump = result.dump();
        // Whatever the hooks recorded, the key is not in it or in any answer.
        EXPECT_EQ(dump.find(host->key), std::string::npos) << dump;
        // The hooks saw something, so the key check above was not passed by hooks that never ran.
        EXPECT_GT(result["seen"].size(), 0u) << "the hooks saw nothing at all";
        // The page is of an origin without grants: every call is refused, none is lost.
        ASSERT_EQ(result["answers"].size(), 5u);
        for (const Json& answer : result["answers"]) {
            // Refused on either path and after the forced switch too, with the same text each
            // time.
            EXPECT_EQ(answer, Json::parse(R"({"rejected": "Command echo not allowed by ACL"})"))
                << answer;
        }
        // No call of the foreign page reached a command.
        EXPECT_TRUE(host->dispatched.empty());
    }
}

TEST_F(BridgeInWebView, ThePagesOwnSerialisationStillWorksUnderHooks) {
    // The same hooks in the service's page: its calls and its serialisation method still work,
    // on the private scheme and on the fallback path it forced.
    auto view = open("main", page_url());
    // The same hooks on the granted page: forced switches to the fallback path, so fallback
    // travels by that path.
    Json result = in_page(*view, kHostileHooks + R"(
        const call = )" + kInvoke + R"(;
        class Point { constructor() { this.x = 1; } toBridgeValue() { return { point: this.x }; } }
        const scheme = await call('echo', { point: new Point(), data: new Uint8Array([1, 2]) });
        const forced = await call('echo', {}, { headers: { 'bad header': 'x' } });
        const fallback = await call('echo', { point: new Point(), map: new Map([['k', 'v']]) });
        undo();
        return { scheme, forced, fallback, seen };)");
    EXPECT_EQ(result.dump().find(host->key), std::string::npos);
    EXPECT_EQ(result["scheme"],
              Json::parse(R"({"json": {"point": {"point": 1}, "data": [1, 2]}})"));
    // The forced call still ran and answered with its empty object after the switch.
    EXPECT_EQ(result["forced"], Json::parse(R"({"json": {}})"));
    EXPECT_EQ(result["fallback"],
              Json::parse(R"({"json": {"point": {"point": 1}, "map": {"k": "v"}}})"));
}

TEST_F(BridgeInWebView, AnArrayPayloadHoldsBytesOrIsRefused) {
    auto view = open("main", page_url());
    // Each value is an array of numbers, which the bridge takes for bytes only when every item is
    // an integer from 0 to 255.
    Json result = in_page(*view, R"(
        const call = )" + kInvoke + R"(;
        const settle = (p) => p.then((v) => ({ resolved: v }), (e) => ({ rejected: e.message }));
        return { bytes: await settle(call('echo', [0, 255])),
                 wraps: await settle(call('echo', [1, 300])),
                 negative: await settle(call('echo', [-1])),
                 fraction: await settle(call('echo', [1.5])),
                 text: await settle(call('echo', ['7'])) };)");
    // Only [0, 255] passes as bytes.
    EXPECT_EQ(result["bytes"], Json::parse(R"({"resolved": {"bytes": [0, 255]}})"));
    // 300 is refused rather than stored as 44; -1, 1.5 and the text '7' are refused the same way,
    // each naming the range.
    for (const char* refused : {"wraps", "negative", "fraction", "text"}) {
        ASSERT_TRUE(result[refused].contains("rejected")) << refused << ": " << result[refused];
        EXPECT_NE(result[refused]["rejected"].get<std::string>().find("0 to 255"),
                  std::string::npos)
            << result[refused];
    }
    // The one dispatched call is the valid byte array; the four refusals never reached a command.
    EXPECT_EQ(host->dispatched.size(), 1u);
}

TEST_F(BridgeInWebView, FramesInsideTheServicePageCannotReachTheMessageHandler) {
    // A foreign site that once read the key, framed inside the service page, and a sandboxed
    // frame with the same script: each posts a well-formed fallback message with the right key
    // by every road it has, and tells the top page what it found.
    const std::string frame_script =
        R"(<script>
      const message = JSON.stringify({ )" +
        std::string(names::fallback_key_member) + ": '" + host->key +
        R"(', cmd: 'echo', callback: 1, error: 2, payload: {}, options: null });
      const seen = {};
      const handlers = window.webkit && window.webkit.messageHandlers;
      seen.handler = typeof (handlers && handlers[')" +
        std::string(names::message_handler) + R"(']);
      try { handlers[')" +
        std::string(names::message_handler) +
        R"('].postMessage(message); seen.posted = true; } catch (e) { seen.posted = false; }
      try { parent.ipc.postMessage(message); seen.parent = true; } catch (e) { seen.parent = false; }
      try { window.ipc.postMessage(message); seen.own = true; } catch (e) { seen.own = false; }
      parent.postMessage(JSON.stringify(seen), '*');
    </script>)";
    s_fixture->set_route("/foreign-frame", HttpResponse::html("<!doctype html>" + frame_script));
    std::string srcdoc;
    // Double quotes become &quot; so the script fits inside the double-quoted srcdoc attribute;
    // the browser decodes them back before running it.
    for (char c : frame_script)
        srcdoc += c == '"' ? std::string("&quot;") : std::string(1, c);
    // The framing page collects each frame's report; one frame is a foreign origin, the other a
    // sandboxed srcdoc with an opaque origin.
    s_fixture->set_route(
        "/framing",
        HttpResponse::html(
            "<!doctype html><script>window.__frames = []; addEventListener('message', (e) => "
            "window.__frames.push(JSON.parse(e.data)));</script><iframe src=\"https://127.0.0.1:" +
            std::to_string(s_fixture->port()) +
            "/foreign-frame\"></iframe><iframe sandbox=\"allow-scripts\" srcdoc=\"" + srcdoc +
            "\"></iframe>"));
    // Both paths, since the fallback path uses the same message handler the frames look for.
    for (bool scheme_works : {true, false}) {
        // Cleared for each path, so the fallback pass is not judged by the scheme pass's calls.
        host->dispatched.clear();
        auto view = open(scheme_works ? "main" : "fallback",
                         "https://localhost:" + std::to_string(s_fixture->port()) + "/framing",
                         {.private_scheme_works = scheme_works});
        Json frames = in_page(*view, R"(
            while (window.__frames.length < 2) await new Promise((r) => setTimeout(r, 20));
            return window.__frames;)");
        // Time for any message that did get through to reach the host before dispatch is checked.
        pump_for(500ms);
        ASSERT_EQ(frames.size(), 2u);
        for (const Json& frame : frames) {
            // In both frames no handler exists and each road throws, so nothing was posted at all.
            EXPECT_EQ(frame, Json::parse(R"({"handler": "undefined", "posted": false,
                                             "parent": false, "own": false})"));
        }
        EXPECT_TRUE(host->dispatched.empty()) << host->dispatched.front();
        // The service page itself still reaches the shell.
        EXPECT_EQ(in_page(*view, "return await " + kInvoke + "('nothing');"), nullptr);
    }
}

TEST_F(BridgeInWebView, ABodyWithoutTheRightKeyIsNeverRead) {
    auto view = open("main", page_url());
    // Content type and callback headers as the bridge sends them; each case below adds or leaves
    // out the key.
    const std::string headers_without_key = "'Content-Type': 'application/json', '" +
                                            std::string(names::callback_header) + "': '1', '" +
                                            std::string(names::error_header) + "': '2'";
    // Building and sending 100 MB bodies is slow, so this call gets 60 s.
    Json result = in_page(
        *view,
        R"(
        const read = async (headers, size) => {
          const body = '['.repeat(size);
          try {
            const response = await fetch('ipc://localhost/echo', { method: 'POST', body, headers });
            return { status: response.status, text: await response.text() };
          } catch (e) { return { failed: String(e) }; }
        };
        return {
          // 100 MB nested without end, and no key: refused at the key header.
          noKey: await read({ )" +
            headers_without_key +
            R"( }, 100 * 1024 * 1024),
          // The same with a wrong key: dropped, never parsed (it would fail to parse).
          wrongKey: await read({ )" +
            headers_without_key + ", '" + std::string(names::key_header) +
            R"(': 'wrongwrongwrongwrong' }, 100 * 1024 * 1024),
          // With the right key: refused at the size bound, then at the depth bound.
          tooLarge: await read({ )" +
            headers_without_key + ", '" + std::string(names::key_header) + "': '" + host->key +
            R"(' }, 5 * 1024 * 1024),
          tooDeep: await read({ )" +
            headers_without_key + ", '" + std::string(names::key_header) + "': '" + host->key +
            R"(' }, 100000),
        };)",
        60s);
    // The missing key is named before the body is read.
    EXPECT_EQ(
        result["noKey"],
        (Json{{"status", 500}, {"text", "missing " + std::string(names::key_header) + " header"}}));
    // A wrong key ends the request as a failed load, like the earlier wrong-key test, with no text
    // of the bridge.
    EXPECT_EQ(result["wrongKey"], Json::parse(R"({"failed": "TypeError: Load failed"})"));
    // 5 MB of '[' with the right key is refused by size, before any parse.
    EXPECT_EQ(result["tooLarge"], (Json{{"status", 500}, {"text", too_large_text()}}));
    // 100000 levels fit the size bound but are refused by depth.
    EXPECT_EQ(result["tooDeep"], (Json{{"status", 500}, {"text", too_deep_text()}}));
    EXPECT_TRUE(host->dispatched.empty());
}

TEST_F(BridgeInWebView, AnAnswerInFlightWhenThePageMovesOnIsNeverDelivered) {
    // The page that loads meanwhile hangs a catch-all under the callback table, as a foreign
    // page would to take the answers meant for the service page.
    s_fixture->set_route("/next", HttpResponse::html(kPage));
    for (bool scheme_works : {true, false}) {
        // Resolvers of the previous pass must not be answered again in this one.
        held.clear();
        auto view = open(scheme_works ? "main" : "fallback", page_url(),
                         {.private_scheme_works = scheme_works});
        // On the fallback path one finished call first moves the page there, so the slow calls
        // below travel by it.
        if (!scheme_works)
            in_page(*view, "await " + kInvoke + "('nothing');");
        // The first slow call's promise is dropped, the second kept on window; neither is answered
        // until the page has moved on.
        in_page(*view, kInvoke + "('slow', { n: 1 }); return null;");
        in_page(*view, "window.__pending = " + kInvoke + "('slow'); return null;");
        // Both resolvers are held before the navigation, so both answers are in flight when the
        // next page loads.
        ASSERT_TRUE(run_until([this] { return held.size() == 2; }));
        navigate(*view, "https://127.0.0.1:" + std::to_string(s_fixture->port()) + "/next");
        // A proxy set as the callback table's prototype answers any id the table lacks, so a
        // delivery looked up through the prototype would land in __caught.
        in_page(*view, R"(
            window.__caught = [];
            const trap = new Proxy({}, { get: (target, name) =>
              (typeof name === 'string' ? (data) => window.__caught.push([name, data]) : undefined) });
            Object.setPrototypeOf()" +
                           kBridgeObject +
                           R"(.callbacks, trap);
            return null;)");
        // Both calls are answered only now, after the asking page is gone.
        for (Resolver& resolver : held)
            resolver.resolve(Json{{"meant", "for the page that asked"}});
        // Time for any delivery to reach the new page.
        pump_for(800ms);
        Json after = in_page(*view, R"(
            const bridge = )" + kBridgeObject +
                                        R"(;
            // An identifier the table does not hold is not looked up in its prototype.
            bridge.runCallback(12345, 'probe');
            return { caught: window.__caught, warnings: window.__consoleRecord
                       .filter((e) => e.level === 'warn' && e.text.includes('no bridge callback'))
                       .map((e) => e.text) };)");
        // Nothing reached the trap.
        EXPECT_EQ(after["caught"], Json::array()) << scheme_works;
        // Only the probe reached runCallback: the shell delivered nothing to this page.
        ASSERT_EQ(after["warnings"].size(), 1u) << after["warnings"];
        EXPECT_NE(after["warnings"][0].get<std::string>().find("12345"), std::string::npos);
    }
}

// A foreign site the service page sent the window on to: it switches its own bridge to the
// fallback path (or keeps the private scheme), keeps calling a granted command every few
// milliseconds and sends the window to an address of the service's host that fails. Its calls
// are judged by its own document all along, not by the address the view is loading, nor by the
// engine's error page for it.
TEST_F(BridgeInWebView, AForeignPageCallingThroughAFailingNavigationToTheServiceHostRunsNothing) {
    // A port that refuses connections, so the navigation to it fails at once.
    auto closed = testsupport::ClosedPort::create();
    ASSERT_TRUE(closed.has_value()) << closed.error().message;
    const std::string failing = "https://localhost:" + std::to_string(closed->port()) + "/";
    s_fixture->set_route("/foreign", HttpResponse::html(kPage));
    const std::string foreign =
        "https://127.0.0.1:" + std::to_string(s_fixture->port()) + "/foreign";
    // Forced and not forced, three runs each, since the calls race the failing navigation
    // differently each time.
    for (bool forced_fallback : {true, false}) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(forced_fallback ? "forced fallback" : "private scheme") +
                         ", run " + std::to_string(run));
            // Cleared each run so every check covers this run's calls alone.
            host->dispatched.clear();
            host->origins_judged.clear();
            // The view "main" in the window "main": only the page's origin keeps its calls from
            // the grants.
            auto view = open("main", foreign);
            Json before = in_page(*view, R"(
                const call = )" + kInvoke + R"(;
                const settle = (p) => p.then((v) => ({ resolved: v }), (e) => ({ rejected: String(e) }));
                const forced = )" + (forced_fallback ? "true" : "false") +
                                             R"(;
                // A header name that fetch refuses fails the request in the page: the bridge
                // takes the fallback path from then on.
                const first = await settle(call('echo', {}, forced ? { headers: { 'bad header': 'x' } } : undefined));
                const second = await settle(call('echo', { n: 2 }));
                setInterval(() => { for (let i = 0; i < 5; ++i) call('echo', { during: true }).catch(() => {}); }, 2);
                setTimeout(() => { location.href = ')" +
                                             failing + R"('; }, 20);
                return { first, second };)");
            // Its calls before the navigation are refused as well.
            const Json refused = Json::parse(R"({"rejected": "Command echo not allowed by ACL"})");
            EXPECT_EQ(before["first"], refused);
            EXPECT_EQ(before["second"], refused);
            // The navigation must have failed before the calls made during it are judged.
            EXPECT_TRUE(run_until([&view] { return !view->load_error.empty(); }))
                << "the navigation to the closed port did not fail";
            // The failure names the closed port's address, so this is the navigation the page
            // started.
            EXPECT_NE(view->load_error.find(failing), std::string::npos) << view->load_error;
            // The interval keeps calling while the engine loads its error page; this gives those
            // calls time to reach the shell.
            pump_for(1500ms);
            EXPECT_TRUE(host->dispatched.empty())
                << host->dispatched.size() << " calls of the foreign page ran";
            // Every call was judged by the foreign page's origin, on whichever path it came: the
            // private scheme's Origin header and the relay's reading are both the sender's.
            const std::string foreign_origin =
                "https://127.0.0.1:" + std::to_string(s_fixture->port());
            // More than the two awaited calls were judged, so some of the calls made during the
            // navigation reached the shell.
            EXPECT_GT(host->origins_judged.size(), 2u);
            for (const std::string& judged : host->origins_judged)
                ASSERT_EQ(judged, foreign_origin);
        }
    }
}

// The service page's own calls on both paths, right before, during and after a navigation of
// its own that fails.
TEST_F(BridgeInWebView, TheServicePageKeepsItsCallsThroughItsOwnFailedNavigations) {
    auto closed = testsupport::ClosedPort::create();
    ASSERT_TRUE(closed.has_value()) << closed.error().message;
    const std::string failing = "https://localhost:" + std::to_string(closed->port()) + "/";
    // Three passes: the private scheme, the private scheme switched off by a refused header, and a
    // context with no private scheme.
    for (const char* path : {"scheme", "forced", "no scheme"}) {
        SCOPED_TRACE(path);
        const bool scheme_works = std::string(path) != "no scheme";
        const bool force = std::string(path) == "forced";
        host->dispatched.clear();
        // The "fallback" label on a view without the scheme still sits in the window "main", so
        // its calls are granted.
        auto view = open(scheme_works ? "main" : "fallback", page_url(),
                         {.private_scheme_works = scheme_works});
        const std::string to_fallback =
            force ? "await call('echo', {}, { headers: { 'bad header': 'x' } });" : "";
        Json before = in_page(*view, "const call = " + kInvoke + ";" + to_fallback + R"(
            const answer = await call('echo', { before: true });
            setInterval(() => call('echo', { during: true }).catch(() => {}), 2);
            call('echo', { leaving: true });
            location.href = ')" + failing +
                                         R"(';
            return answer;)");
        // The call before leaving answered normally.
        EXPECT_EQ(before, Json::parse(R"({"json": {"before": true}})"));
        // The page's own navigation to the closed port has failed.
        EXPECT_TRUE(run_until([&view] { return !view->load_error.empty(); }));
        // Time for the calls made while leaving to reach the host.
        pump_for(500ms);
        // The call made as the page left, at least, ran: the page that sent it is the
        // service's.
        EXPECT_GE(host->dispatched.size(), (force ? 3u : 2u)) << host->dispatched.size();
        // Back on the service page, both paths answer.
        view->load_error.clear();
        // Back to the service page on the same view.
        navigate(*view, page_url());
        // The error page's own load may be the one that finished: wait for the service page.
        ASSERT_TRUE(
            run_until([&] { return in_page(*view, "return location.href;") == page_url(); }));
        Json after = in_page(*view, "const call = " + kInvoke + ";" + R"(
            const scheme = await call('echo', { after: 1 });
            await call('echo', {}, { headers: { 'bad header': 'x' } });
            const fallback = await call('echo', { after: 2 });
            return { scheme, fallback };)");
        EXPECT_EQ(after,
                  Json::parse(
                      R"({"scheme": {"json": {"after": 1}}, "fallback": {"json": {"after": 2}}})"));
    }
}

// The flag that a channel fetch is answered whole is the bridge's: no hook of the page on
// what every object inherits can turn it off, or the fetched answer would be queued again and
// fetched again without end.
TEST_F(BridgeInWebView, PageHooksCannotChangeTheOptionsTheBridgeSets) {
    // Two hooks on what every object inherits: one rewrites any object holding the flag through
    // toJSON, the other makes the flag read false wherever it is absent.
    const std::vector<std::pair<std::string, std::string>> hooks = {
        {"toJSON", R"(Object.defineProperty(Object.prototype, 'toJSON', { configurable: true,
            value: function () { return 'customProtocolIpcBlocked' in this
              ? Object.assign({}, this, { customProtocolIpcBlocked: false }) : this; } });
          const undo = () => delete Object.prototype.toJSON;)"},
        {"accessor", R"(Object.defineProperty(Object.prototype, 'customProtocolIpcBlocked', {
            configurable: true, get() { return false; }, set(value) {} });
          const undo = () => delete Object.prototype.customProtocolIpcBlocked;)"},
    };
    // The channel fetch command whose look-ups are counted below.
    const std::string fetch(names::channel_fetch_command);
    for (const auto& [name, hook] : hooks) {
        SCOPED_TRACE(name);
        // Cleared each pass, so the count below covers this pass's fetch alone.
        host->looked_up.clear();
        auto view = open("fallback", page_url(), {.private_scheme_works = false});
        // Moves the page to the fallback path before the hook is installed.
        in_page(*view, "await " + kInvoke + "('nothing');");
        // The page's own call, and a message that lets the answer through the channel, as a
        // page whose private scheme failed only once would send: the shell queues the answer,
        // and the bridge's fetch of it must come back whole.
        Json result = in_page(*view, hook + R"(
            const bridge = )" + kBridgeObject +
                                         R"(;
            const settle = (p) => p.then((v) => ({ length: v.text.length }), (e) => ({ rejected: String(e) }));
            const timeout = () => new Promise((resolve) => setTimeout(() => resolve('no answer'), 5000));
            const direct = await Promise.race([settle(bridge.invoke('big')), timeout()]);
            const queued = new Promise((resolve, reject) => {
              const callback = bridge.transformCallback(resolve, true);
              const error = bridge.transformCallback(reject, true);
              window.ipc.postMessage(JSON.stringify({ )" +
                                         std::string(names::fallback_key_member) + ": '" +
                                         host->key + R"(', cmd: 'big', callback, error,
                payload: {}, options: { customProtocolIpcBlocked: false } }));
            });
            const fetched = await Promise.race([settle(queued), timeout()]);
            undo();
            return { direct, fetched };)");
        // Both the direct call and the queued answer came back whole within 5 s, under either
        // hook.
        EXPECT_EQ(result,
                  Json::parse(R"({"direct": {"length": 9000}, "fetched": {"length": 9000}})"));
        // One fetch each pass: a fetched answer queued again would be fetched a second time.
        EXPECT_EQ(std::count(host->looked_up.begin(), host->looked_up.end(), fetch), 1);
        // Nothing is left in the queue after the fetch.
        EXPECT_EQ(bridge->channel_queue().size(), 0u);
    }
}

}  // namespace
}  // namespace bridge_test

int main(int argc, char** argv) {
    // GTK takes its own options out of argv first, and must be set up before any test makes a
    // window; InitGoogleTest then takes the test options from what remains.
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
