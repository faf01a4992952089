// Round trip of a page call answered at once: on the private scheme, on the fallback path,
// and, as the engine's own floor, a bare fetch of a private scheme that answers an empty 200
// without any checks. The page times each call with performance.now(); this program prints
// the median and the 99th percentile of each and the ratio of ours to the floor.
//   xvfb-run -a dbus-run-session -- bench_bridge [calls]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "base/main_thread.hpp"
#include "bridge/names.hpp"
#include "bridge/script_template.hpp"
#include "bridge/scripts.hpp"
#include "bridge/text.hpp"
#include "bridge/webkit_glue.hpp"
#include "support/https_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"

namespace {

using namespace platform;
using namespace platform::bridge;

constexpr const char* kKey = "benchbenchbenchbench";

// Grants every call and answers "ping" with null at once.
class BenchHost : public BridgeHost {
public:
    BenchHost() {
        acl::CommandGrant grant;
        grant.window_globs.push_back(*acl::Glob::compile("*"));
        m_grants.push_back(std::move(grant));
    }
    const std::string& invoke_key() const override { return m_key; }
    std::optional<std::string> window_label_of(std::string_view) override { return "main"; }
    bool is_registered_scheme(std::string_view) override { return false; }
    GrantAnswer find_grants(std::string_view, std::string_view, std::string_view,
                            const acl::PageOrigin&) override {
        return {m_grants, true};
    }
    bool dispatch_app_command(Invocation& call) override {
        if (call.command != "ping")
            return false;
        call.resolver.resolve(nullptr);
        return true;
    }
    ServiceDispatch dispatch_service_command(std::string_view, Invocation&) override {
        return ServiceDispatch::not_found;
    }
    std::optional<std::vector<std::uint8_t>> local_file(std::string_view) override {
        return std::nullopt;
    }

private:
    std::string m_key = kKey;
    std::vector<acl::CommandGrant> m_grants;
};

bool run_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(200);
    }
    return true;
}

// The floor: the same scheme name answering an empty 200 without reading anything.
void answer_empty(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

enum class Scheme { bridge, none, bare };

struct Page {
    WebKitWebContext* context = nullptr;
    WebKitWebView* webview = nullptr;
    GtkWidget* window = nullptr;
    bool loaded = false;
};

std::unique_ptr<Page> open_page(Scheme scheme, const std::shared_ptr<Bridge>& bridge,
                                GTlsCertificate* certificate, const std::string& url) {
    auto page = std::make_unique<Page>();
    page->context = webkit_web_context_new_ephemeral();
    webkit_web_context_allow_tls_certificate_for_host(page->context, certificate, "localhost");
    if (scheme == Scheme::bridge) {
        if (!register_schemes(page->context, bridge))
            std::abort();
    } else if (scheme == Scheme::bare) {
        const std::string name(names::private_scheme);
        webkit_web_context_register_uri_scheme(page->context, name.c_str(), answer_empty, nullptr,
                                               nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(page->context);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    page->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", page->context,
                                                 "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    WebViewBridging bridging{{"main", "main"}, render_command_script(kKey), {}, FreezePrototype::off};
    if (!attach_to_webview(page->webview, bridging, bridge))
        std::abort();
    g_signal_connect(page->webview, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Page* p) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             p->loaded = true;
                     }),
                     page.get());
    page->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(page->window), GTK_WIDGET(page->webview));
    gtk_widget_show_all(page->window);
    webkit_web_view_load_uri(page->webview, url.c_str());
    Page* raw = page.get();
    if (!run_until([raw] { return raw->loaded; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the bench page did not load\n");
        std::exit(1);
    }
    return page;
}

// Times `calls` sequential calls of `call` (an async expression) after a warm-up, in the page.
std::string measure(Page& page, const std::string& call, int calls) {
    const std::string body =
        "const times = []; const warm = 1000; const n = " + std::to_string(calls) +
        ";"
        "for (let i = 0; i < warm + n; i++) {"
        "  const start = performance.now(); await (" +
        call +
        ");"
        "  if (i >= warm) times.push(performance.now() - start); }"
        "return JSON.stringify({ isolated: self.crossOriginIsolated, times });";
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        page.webview, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                out->text = text;
                g_free(text);
                g_object_unref(value);
            } else {
                out->text = std::string("{\"error\": ") +
                            to_json_text(Json(error ? error->message : "failed")) + "}";
                g_clear_error(&error);
            }
            out->done = true;
        },
        &outcome);
    if (!run_until([&outcome] { return outcome.done; }, std::chrono::seconds(600))) {
        std::fprintf(stderr, "the measurement did not finish\n");
        std::exit(1);
    }
    return outcome.text;
}

constexpr int kRounds = 4;

using Samples = std::vector<double>;

struct Stats {
    double median = 0;
    double p99 = 0;
    double mean = 0;
};

// Adds the page's times to `samples`; whether the page's timer was the fine one.
bool add_samples(Samples& samples, const std::string& result_text) {
    const Json result = Json::parse(result_text);
    if (!result.contains("times")) {
        std::fprintf(stderr, "the page failed: %s\n", result_text.c_str());
        std::exit(1);
    }
    for (const auto& time : result["times"])
        samples.push_back(time.get<double>());
    return result.value("isolated", false);
}

Stats stats_of(Samples samples) {
    std::sort(samples.begin(), samples.end());
    Stats stats;
    if (samples.empty())
        return stats;
    stats.median = samples[samples.size() / 2];
    stats.p99 = samples[samples.size() * 99 / 100];
    stats.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
    return stats;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    mark_main_thread();
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;

    testsupport::TempDir dir("bridge-bench");
    auto certificate_files = testsupport::make_test_certificate(dir.path(), "localhost");
    if (!certificate_files) {
        std::fprintf(stderr, "%s\n", certificate_files.error().message.c_str());
        return 1;
    }
    testsupport::HttpsFixtureOptions options;
    options.port = 0;
    options.certificate = certificate_files->certificate;
    options.key = certificate_files->key;
    auto fixture = testsupport::HttpsFixture::create(options);
    if (!fixture) {
        std::fprintf(stderr, "%s\n", fixture.error().message.c_str());
        return 1;
    }
    // A cross-origin isolated page gets a fine performance.now(); others get whole
    // milliseconds, too coarse for a call that takes less than one.
    testsupport::HttpResponse page = testsupport::HttpResponse::html("<!doctype html><p>bench");
    page.headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                    {"Cross-Origin-Embedder-Policy", "require-corp"}};
    (*fixture)->set_route("/bench", page);
    const std::string url = (*fixture)->origin() + "/bench";
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_file(certificate_files->certificate.c_str(), nullptr);

    auto bridge = Bridge::create(std::make_shared<BenchHost>());
    const std::string invoke = "window." + std::string(names::bridge_global) + ".invoke('ping')";
    const std::string bare =
        "fetch('ipc://localhost/ping', { method: 'POST', body: '{}', headers: {"
        " 'content-type': 'application/json', '" +
        std::string(names::callback_header) + "': '1', '" + std::string(names::error_header) +
        "': '2', '" + std::string(names::key_header) + "': '" + kKey +
        "' } }).then((r) => r.arrayBuffer())";

    auto ours = open_page(Scheme::bridge, *bridge, certificate, url);
    auto fallback = open_page(Scheme::none, *bridge, certificate, url);
    auto floor = open_page(Scheme::bare, *bridge, certificate, url);
    // The first call of the fallback page fails on the scheme and turns the fallback on.
    measure(*fallback, invoke, 1);

    // Rounds take turns, so that a slow spell of the machine falls on all three alike.
    Samples scheme_times, fallback_times, floor_times;
    bool isolated = true;
    for (int round = 0; round < kRounds; ++round) {
        isolated &= add_samples(scheme_times, measure(*ours, invoke, calls / kRounds));
        isolated &= add_samples(floor_times, measure(*floor, bare, calls / kRounds));
        isolated &= add_samples(fallback_times, measure(*fallback, invoke, calls / kRounds));
    }
    g_object_unref(certificate);

    const Stats scheme = stats_of(scheme_times);
    const Stats fallback_path = stats_of(fallback_times);
    const Stats bare_floor = stats_of(floor_times);
    auto line = [](const char* name, const Stats& s) {
        std::printf("%-34s median %7.3f ms   p99 %7.3f ms   mean %7.3f ms\n", name, s.median, s.p99,
                    s.mean);
    };
    std::printf("bridge round trip, %zu calls each in %d rounds, each after 1000 warm-up calls%s\n",
                scheme_times.size(), kRounds, isolated ? "" : " (timer of whole milliseconds)");
    line("private scheme (invoke)", scheme);
    line("fallback path (invoke)", fallback_path);
    line("bare fetch of the scheme (floor)", bare_floor);
    std::printf("ratio private scheme / floor: median %.2f, p99 %.2f\n",
                scheme.median / bare_floor.median, scheme.p99 / bare_floor.p99);
    return 0;
}
