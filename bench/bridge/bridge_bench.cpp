// Round trip of a page call answered at once: on the private scheme, on the fallback path,
// and, as the engine's own floor, a bare fetch from the bridged page to a scheme of the same
// web context that answers an empty 200 without any checks. The page times each call with
// performance.now(); this program drives the main loop as the program does (blocking
// iterations, woken by the engine or a timeout source) and prints min, median, p95 and p99
// of each and their ratios to the floor.
//   xvfb-run -a dbus-run-session -- bench_bridge [calls [--variants]]
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/main_thread.hpp"
#include "bridge/names.hpp"
#include "bridge/script_template.hpp"
#include "bridge/scripts.hpp"
#include "bridge/text.hpp"
#include "bridge/webkit_glue.hpp"
#include "answering_host.hpp"
#include "support/https_fixture.hpp"
#include "support/process_memory.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificate.hpp"

namespace {

using namespace platform;
using namespace platform::bridge;

constexpr const char* kKey = "benchbenchbenchbench";

// Blocks in the main loop as the program does: each iteration sleeps until the engine or the
// deadline's timeout source wakes it, so no figure carries a poll's sleep.
bool run_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
    bool expired = false;
    const guint deadline = g_timeout_add_seconds(
        static_cast<guint>(timeout.count()),
        +[](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(deadline);
    return done();
}

// The floor's scheme, beside the bridge's on the same web context.
constexpr const char* kFloorScheme = "benchfloor";

// How many requests of each method the floor's handler saw: a preflight shows as OPTIONS.
struct MethodCounts {
    unsigned long post = 0;
    unsigned long options = 0;
};
MethodCounts floor_methods;

// What a variant of the floor does beside the empty 200, to find where the bridge's handler
// differs from it (--variants).
struct FloorWork {
    bool read_body = false;     // reads the request's body as the bridge does
    bool bridge_shape = false;  // answers "null" with the bridge's headers
    bool read_head = false;     // reads the request's headers and web view as the bridge does
};
const FloorWork kEmpty{};

// The floor: an empty 200 without reading anything, with the one header a cross-origin
// fetch needs to see it (and, to a preflight, the headers it may send).
void answer_empty(WebKitURISchemeRequest* request, gpointer data) {
    const FloorWork& work = *static_cast<const FloorWork*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const bool preflight = method && std::string_view(method) == "OPTIONS";
    ++(preflight ? floor_methods.options : floor_methods.post);
    if (work.read_head) {
        std::vector<std::pair<std::string, std::string>> read;
        if (SoupMessageHeaders* given = webkit_uri_scheme_request_get_http_headers(request)) {
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, given);
            const char* name = nullptr;
            const char* value = nullptr;
            while (soup_message_headers_iter_next(&iter, &name, &value))
                read.emplace_back(name, value ? value : "");
        }
        if (!webkit_uri_scheme_request_get_web_view(request))
            std::abort();
    }
    if (work.read_body) {
        if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
            std::vector<std::uint8_t> read;
            std::uint8_t chunk[16384];
            for (gssize n; (n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr)) > 0;)
                read.insert(read.end(), chunk, chunk + n);
            g_object_unref(body);
        }
    }
    static const char kNull[] = "null";
    GInputStream* stream = work.bridge_shape
                               ? g_memory_input_stream_new_from_data(kNull, 4, nullptr)
                               : g_memory_input_stream_new();
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, work.bridge_shape ? 4 : 0);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    if (preflight)
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    if (work.bridge_shape) {
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        soup_message_headers_append(headers, "Content-Type", "application/json");
        soup_message_headers_append(headers, "Access-Control-Expose-Headers",
                                    std::string(names::outcome_header).c_str());
        soup_message_headers_append(headers, std::string(names::outcome_header).c_str(), "ok");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

const FloorWork kReadBody{.read_body = true};
const FloorWork kBridgeShape{.bridge_shape = true};
const FloorWork kBoth{.read_body = true, .bridge_shape = true};
const FloorWork kAll{.read_body = true, .bridge_shape = true, .read_head = true};

// The floor's variants, each a scheme of its own on the bridged page's context.
struct FloorVariant {
    const char* scheme;
    const FloorWork* work;
    const char* name;
};
constexpr FloorVariant kFloorVariants[] = {
    {"benchbody", &kReadBody, "floor reading the body"},
    {"benchshape", &kBridgeShape, "floor answering as the bridge"},
    {"benchboth", &kBoth, "floor doing both"},
    {"benchall", &kAll, "floor doing both, reading the head"}};

enum class Scheme { bridge, none };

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
        // Registered as the bridge registers its own, so that the two differ only in what
        // their handlers do.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(page->context);
        auto add = [&](const char* name, const FloorWork* work) {
            webkit_web_context_register_uri_scheme(page->context, name, answer_empty,
                                                   const_cast<FloorWork*>(work), nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(security, name);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
        };
        add(kFloorScheme, &kEmpty);
        for (const FloorVariant& variant : kFloorVariants)
            add(variant.scheme, variant.work);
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

// Times `calls` sequential calls of `call` (an async expression) after `warm` unrecorded ones,
// in the page.
std::string measure(Page& page, const std::string& call, int calls, int warm) {
    const std::string body =
        "const times = []; const warm = " + std::to_string(warm) + "; const n = " +
        std::to_string(calls) +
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

// Processor time of this process (the shell's side) and of the engine's processes it started
// (the pages' side), in seconds.
struct CpuTimes {
    double shell = 0;
    double engine = 0;
};

CpuTimes cpu_times() {
    CpuTimes times;
    times.shell = testsupport::cpu_seconds_of(getpid());
    for (pid_t child : testsupport::children_of(getpid()))
        times.engine += testsupport::cpu_seconds_of(child);
    return times;
}

// Each path is warmed up once with this many calls, then measured in short rounds that take
// turns, so that a slow spell of the loaded machine falls on all paths alike.
constexpr int kWarmUpCalls = 1000;
constexpr int kRoundCalls = 200;
constexpr int kRoundWarmUp = 10;

using Samples = std::vector<double>;

struct Stats {
    double min = 0;
    double median = 0;
    double p95 = 0;
    double p99 = 0;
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

// The page's timer counts in steps (20 µs in an isolated page), so a call's time is known
// to a step: the smallest gap between two distinct samples of the run.
double timer_step(const Samples& sorted) {
    double step = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double gap = sorted[i] - sorted[i - 1];
        // Below a tenth of a microsecond a gap is the rounding of the difference of two times.
        if (gap > 1e-4 && (step == 0 || gap < step))
            step = gap;
    }
    return step;
}

// A quantile read within its step: the samples that show one value are taken as spread evenly
// over the step around it, so that a path one step slower than another in a tenth of its
// calls differs by a tenth of a step, not by a whole one or none.
double quantile(const Samples& sorted, double fraction, double step) {
    const double rank = fraction * static_cast<double>(sorted.size());
    const auto index = std::min(static_cast<std::size_t>(rank), sorted.size() - 1);
    const double value = sorted[index];
    if (step == 0)
        return value;
    const auto first =
        std::lower_bound(sorted.begin(), sorted.end(), value - step / 2) - sorted.begin();
    const auto end =
        std::upper_bound(sorted.begin(), sorted.end(), value + step / 2) - sorted.begin();
    const double within = (rank - static_cast<double>(first)) / static_cast<double>(end - first);
    return value - step / 2 + std::clamp(within, 0.0, 1.0) * step;
}

Stats stats_of(Samples samples, double step) {
    std::sort(samples.begin(), samples.end());
    Stats stats;
    if (samples.empty())
        return stats;
    stats.min = samples.front();
    stats.median = quantile(samples, 0.5, step);
    stats.p95 = quantile(samples, 0.95, step);
    stats.p99 = quantile(samples, 0.99, step);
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

    auto host = std::make_shared<AnsweringHost>(kKey);
    auto bridge = Bridge::create(host);
    const std::string invoke = "window." + std::string(names::bridge_global) + ".invoke('ping')";
    // The same request as the bridge's send function makes, with none of its work, to a
    // scheme of the same context, its answer read as bytes.
    auto bare_to = [](std::string_view scheme, std::string_view read) {
        return "fetch('" + std::string(scheme) +
               "://localhost/ping', { method: 'POST', body: '{}', headers: {"
               " 'content-type': 'application/json', '" +
               std::string(names::callback_header) + "': '1', '" +
               std::string(names::error_header) + "': '2', '" + std::string(names::key_header) +
               "': '" + kKey + "' } }).then((r) => r." + std::string(read) + "())";
    };
    const std::string bare = bare_to(kFloorScheme, "arrayBuffer");
    const bool variants = argc > 2 && std::string_view(argv[2]) == "--variants";
    std::vector<std::string> variant_calls;
    std::vector<std::string> variant_names;
    if (variants) {
        for (const FloorVariant& variant : kFloorVariants) {
            variant_calls.push_back(bare_to(variant.scheme, "arrayBuffer"));
            variant_names.emplace_back(variant.name);
        }
        variant_calls.push_back(bare_to("benchboth", "json"));
        variant_names.emplace_back("floor doing both, read as JSON");
        variant_calls.push_back(bare_to(names::private_scheme, "arrayBuffer"));
        variant_names.emplace_back("bare fetch to the bridge's scheme");
        variant_calls.push_back(bare_to(names::private_scheme, "json"));
        variant_names.emplace_back("bare fetch to the bridge, as JSON");
    }

    // The floor is fetched from the bridged page itself; the fallback page's context has no
    // private scheme.
    auto ours = open_page(Scheme::bridge, *bridge, certificate, url);
    auto fallback = open_page(Scheme::none, *bridge, certificate, url);
    // The first call of the fallback page fails on the scheme and turns the fallback on.
    measure(*fallback, invoke, 1, 0);

    struct Path {
        const char* name;
        Page* page;
        const std::string* call;
        Samples times;
        CpuTimes cpu;
    };
    std::vector<Path> paths = {{"private scheme (invoke)", ours.get(), &invoke, {}, {}},
                               {"fallback path (invoke)", fallback.get(), &invoke, {}, {}},
                               {"bare fetch, empty handler (floor)", ours.get(), &bare, {}, {}}};
    for (std::size_t v = 0; v < variant_calls.size(); ++v)
        paths.push_back({variant_names[v].c_str(), ours.get(), &variant_calls[v], {}, {}});
    const int kPaths = static_cast<int>(paths.size());
    for (const Path& path : paths)
        measure(*path.page, *path.call, 0, kWarmUpCalls);
    // The order rotates from round to round, so that neither a slow spell of the machine nor
    // the place in a round falls on one path more than on another, and the path before
    // another changes too.
    const int rounds = std::max(1, calls / kRoundCalls);
    bool isolated = true;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < kPaths; ++k) {
            // Every other round runs backwards: each path follows each other one as often.
            const int at = round % 2 == 0 ? round + k : round + kPaths - k;
            Path& path = paths[at % kPaths];
            const CpuTimes before = cpu_times();
            isolated &= add_samples(path.times,
                                    measure(*path.page, *path.call, kRoundCalls, kRoundWarmUp));
            const CpuTimes after = cpu_times();
            path.cpu.shell += after.shell - before.shell;
            path.cpu.engine += after.engine - before.engine;
        }
    }
    g_object_unref(certificate);

    Samples all;
    for (const Path& path : paths)
        all.insert(all.end(), path.times.begin(), path.times.end());
    std::sort(all.begin(), all.end());
    const double step = timer_step(all);
    const Stats floor_stats = stats_of(paths[2].times, step);
    std::printf("bridge round trip, %zu calls each after %d warm-up calls, in %d rounds of %d that "
                "take turns%s\n",
                paths[0].times.size(), kWarmUpCalls, rounds, kRoundCalls,
                isolated ? "" : " (timer of whole milliseconds)");
    std::printf("the page's timer counts in steps of %.0f µs; quantiles are read within the step\n",
                step * 1000);
    std::printf("%-38s %9s %9s %9s %9s   (ms)\n", "", "min", "median", "p95", "p99");
    for (const Path& path : paths) {
        const Stats s = stats_of(path.times, step);
        std::printf("%-38s %9.3f %9.3f %9.3f %9.3f\n", path.name, s.min, s.median, s.p95, s.p99);
    }
    std::printf("processor time per call (µs)              shell   engine\n");
    for (const Path& path : paths) {
        const double per_call = 1e6 / (rounds * (kRoundCalls + kRoundWarmUp));
        std::printf("%-38s %14.0f %8.0f\n", path.name, path.cpu.shell * per_call,
                    path.cpu.engine * per_call);
    }
    std::printf("ratio to the floor\n");
    for (int k = 0; k < kPaths; ++k) {
        if (k == 2)
            continue;
        const Stats s = stats_of(paths[k].times, step);
        std::printf("%-38s %9.2f %9.2f %9.2f %9.2f\n", paths[k].name, s.min / floor_stats.min,
                    s.median / floor_stats.median, s.p95 / floor_stats.p95,
                    s.p99 / floor_stats.p99);
    }
    std::printf("requests that carried no call (preflights): bridge %lu, floor %lu\n",
                host->requests - host->calls, floor_methods.options);
    return 0;
}
