// The local HTTPS service that stands in for the Brivan service in tests: a libsoup server on
// loopback with a test certificate, serving routes the test sets and recording every request.
//
// The server runs on a thread of its own with its own main context, so the test thread may
// block in the waits below. All public members may be called from any thread. Route handlers
// run on the server's thread and must not block.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "support/http_types.hpp"
#include "support/loop_thread.hpp"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace testsupport {

struct RawWriter;
using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpsFixtureOptions {
    // The port on 127.0.0.1 (and ::1 where the system has it). 0 picks a free one; the test
    // configuration of the program only knows test_port().
    std::uint16_t port;
    std::filesystem::path certificate;
    std::filesystem::path key;
    // Serve plain HTTP instead, without the certificate: a place for a redirect to lead a
    // client that must not leave https.
    bool plain_http = false;

    // The fixed test port with the certificate that the test configuration trusts.
    HttpsFixtureOptions();
};

class HttpsFixture {
public:
    // Path of the default start page, which the program requests as "/?source=app".
    static constexpr const char* kStartPath = "/";
    // Path to which fixture pages POST what they report (JSON).
    static constexpr const char* kReportPath = "/report";

    static platform::Result<std::unique_ptr<HttpsFixture>> create(HttpsFixtureOptions options = {});
    ~HttpsFixture();

    HttpsFixture(const HttpsFixture&) = delete;
    HttpsFixture& operator=(const HttpsFixture&) = delete;

    std::uint16_t port() const { return m_port; }
    // "https://localhost:<port>" ("http://..." with plain_http)
    std::string origin() const;

    // Routes match the request path exactly, whatever the query. A later call for the same
    // path replaces the earlier route. Paths without a route answer 404.
    void set_route(const std::string& path, HttpResponse response);
    void set_route(const std::string& path, RouteHandler handler);
    void remove_route(const std::string& path);

    // Every request in arrival order, the reports' POSTs included.
    std::vector<HttpRequest> requests() const;
    // The first recorded request (earlier ones included) for which `matches` holds, waiting
    // up to `timeout` for one to arrive.
    std::optional<HttpRequest> wait_for_request(
        const std::function<bool(const HttpRequest&)>& matches,
        std::chrono::milliseconds timeout) const;
    // Same, by path (and query, when given).
    std::optional<HttpRequest> wait_for_path(const std::string& path,
                                             std::chrono::milliseconds timeout,
                                             std::optional<std::string> query = std::nullopt) const;

    // The JSON documents that pages POSTed to kReportPath, in arrival order. A body that is
    // not JSON is kept as a JSON string.
    std::vector<nlohmann::json> reports() const;
    std::optional<nlohmann::json> wait_for_report(
        const std::function<bool(const nlohmann::json&)>& matches,
        std::chrono::milliseconds timeout) const;
    // The report the default start page sends once its load event has fired:
    // {"event": "load", "href": ..., "visibility": ..., "userAgent": ...}.
    std::optional<nlohmann::json> wait_for_start_page_load(std::chrono::milliseconds timeout) const;

    // Forgets recorded requests and reports.
    void clear_records();

    // The default start page's HTML, and the script it uses to report. Pages a test serves
    // itself can include report_script() and call report(value), which returns a promise.
    static std::string start_page();
    static std::string report_script();

private:
    struct Route {
        std::optional<HttpResponse> response;
        RouteHandler handler;
    };

    explicit HttpsFixture(HttpsFixtureOptions options);
    platform::Result<void> start();
    void stop();
    void handle(SoupServerMessage* message, const char* path);
    HttpResponse answer(const HttpRequest& request);
    static void on_request(SoupServer* server, SoupServerMessage* message, const char* path,
                           GHashTable* query, gpointer self);

    HttpsFixtureOptions m_options;
    std::uint16_t m_port = 0;
    LoopThread m_loop;
    SoupServer* m_server = nullptr;  // touched only on m_loop's thread
    std::set<RawWriter*> m_writers;  // streamed raw answers under way; m_loop's thread only

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Route> m_routes;
    std::vector<HttpRequest> m_requests;
    std::vector<nlohmann::json> m_reports;
};

}  // namespace testsupport
