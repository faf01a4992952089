/*
 * Serves HTTPS, or plain HTTP, on loopback for the end-to-end tests and records every request. A
 * SoupServer is started and stopped inside m_loop.run and dispatches through m_loop's context.
 * handle reads each request into an HttpRequest and picks an answer from the built-in /report
 * endpoint or the route table. It records the request, keeping a /report POST also as a JSON
 * report, and then answers in one of four ways: normally, after a delay, raw in one blocking
 * write, or raw and streamed by a RawWriter. Routes, requests and reports share m_mutex, and
 * m_changed wakes whoever is blocked in the wait_for helpers each time something is recorded.
 */
#include "support/https_fixture.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>

#include "base/gerror.hpp"
#include "support/test_settings.hpp"

namespace testsupport {

namespace {

// start_page replaces @REPORT_SCRIPT@ with kReportScript. On load, the page posts its href,
// visibility state and user agent as an event "load", which wait_for_start_page_load matches.
constexpr const char* kStartPageHtml = R"(<!doctype html>
<html>
<head><meta charset="utf-8"><title>Fixture start page</title></head>
<body>
<p id="status">Fixture start page</p>
<script>
@REPORT_SCRIPT@
window.addEventListener('load', () => report({
    event: 'load',
    href: location.href,
    visibility: document.visibilityState,
    userAgent: navigator.userAgent,
}));
</script>
</body>
</html>
)";

// Posts `value` as JSON to /report on the page's own origin and returns the fetch promise.
constexpr const char* kReportScript = R"(function report(value) {
    return fetch('/report', {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify(value),
    });
})";

HttpRequest read_request(SoupServerMessage* message, const char* path) {
    HttpRequest request;
    // The time is taken on entry to the handler.
    request.received = std::chrono::steady_clock::now();
    request.method = soup_server_message_get_method(message);
    // A null path is recorded as empty.
    request.path = path ? path : "";
    GUri* uri = soup_server_message_get_uri(message);
    // Without a query, request.query stays empty.
    if (const char* query = uri ? g_uri_get_query(uri) : nullptr)
        request.query = query;
    // The captureless lambda converts to the C callback. Headers are appended in the order libsoup
    // iterates them and duplicates are kept, so HttpRequest::header returns the first one.
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char* value, gpointer headers) {
            static_cast<HeaderList*>(headers)->emplace_back(name, value);
        },
        &request.headers);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body) {
        // flatten returns a new reference, which is dropped after the copy. The data pointer may
        // be null for an empty body, hence the "" fallback.
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        request.body.assign(data ? data : "", size);
        g_bytes_unref(bytes);
    }
    return request;
}

void apply_response(SoupServerMessage* message, const HttpResponse& response) {
    // A null reason phrase lets libsoup use the standard one.
    soup_server_message_set_status(message, response.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    // replace, unlike append, leaves exactly one Content-Type. An empty content_type leaves the
    // header unset.
    if (!response.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The body's GBytes is appended by reference, without a copy; an empty body is skipped.
    if (response.body.size() > 0)
        soup_message_body_append_bytes(soup_server_message_get_response_body(message),
                                       response.body.bytes());
}

// The status line and headers of a raw answer, as they go on the connection.
std::string raw_head(const HttpResponse& response) {
    // For example, status 404 gives "HTTP/1.1 404 Not Found\r\n".
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       soup_status_get_phrase(response.status) + "\r\n";
    if (!response.content_type.empty())
        head += "Content-Type: " + response.content_type + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // The empty line ends the head.
    return head + "\r\n";
}

// The answer written byte for byte on the connection, which the server then no longer owns.
void write_raw_response(SoupServerMessage* message, const HttpResponse& response) {
    const std::string head = raw_head(response);
    // Once the connection is stolen, libsoup writes nothing more for this message. The two writes
    // below block the server's context until they finish, and their errors are ignored.
    GIOStream* stream = soup_server_message_steal_connection(message);
    GOutputStream* out = g_io_stream_get_output_stream(stream);
    g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
    const std::string_view body = response.body.view();
    g_output_stream_write_all(out, body.data(), body.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
}

}  // namespace

// A raw answer written piece by piece without blocking the server's thread: the head and
// body, then the repeated piece, then (with keep_open) a wait for the client to close.
struct RawWriter {
    // The fixture's set of live writers; finish_raw removes this writer from it.
    std::set<RawWriter*>* registry;
    GIOStream* stream;
    // Shared by every asynchronous operation of this writer; stop_raw_writers cancels it.
    GCancellable* cancellable;
    // A copy of the answer, because every repeated piece is written straight out of
    // response.repeat.
    HttpResponse response;
    // Kept in the writer because the asynchronous write reads from it until it completes.
    std::string first;  // the head and the body
    // Bytes of `repeat` sent so far; never more than repeat_bytes.
    std::size_t repeated = 0;
    // Set only while a pause between pieces is pending. stop_raw_writers relies on this to tell an
    // idle writer from one with an operation under way.
    GSource* timer = nullptr;
    // Client data is read into this and thrown away while a keep_open connection waits for the
    // close.
    char sink[4096];
};

namespace {

// The only place a writer is freed. It is reached from whichever callback ends the writer, or from
// stop_raw_writers for a paused one.
void finish_raw(RawWriter* writer) {
    writer->registry->erase(writer);
    g_io_stream_close(writer->stream, nullptr, nullptr);
    g_object_unref(writer->stream);
    g_object_unref(writer->cancellable);
    delete writer;
}

void on_client_data(GObject* source, GAsyncResult* result, gpointer data) {
    auto* writer = static_cast<RawWriter*>(data);
    const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    // Zero means the client closed; a negative value is an error, including cancellation. Either
    // ends the writer.
    if (read <= 0)
        return finish_raw(writer);
    g_input_stream_read_async(g_io_stream_get_input_stream(writer->stream), writer->sink,
                              sizeof writer->sink, G_PRIORITY_DEFAULT, writer->cancellable,
                              on_client_data, writer);
}

void write_next_piece(RawWriter* writer);

void on_piece_written(GObject* source, GAsyncResult* result, gpointer data) {
    auto* writer = static_cast<RawWriter*>(data);
    // A failed write, whether from cancellation or a client that went away, ends the writer.
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr))
        return finish_raw(writer);
    const HttpResponse& response = writer->response;
    // For example, repeat "ab" with repeat_bytes 5 sends pieces of 2, 2 and 1 bytes. repeated then
    // equals 5 and this branch is no longer taken.
    if (!response.repeat.empty() && writer->repeated < response.repeat_bytes) {
        // With no interval, the next piece is started directly from this callback.
        if (response.repeat_every.count() <= 0)
            return write_next_piece(writer);
        // The source is kept in timer, rather than added anonymously, so that stop_raw_writers can
        // destroy it. The writer owns this reference until the timer fires.
        writer->timer = g_timeout_source_new(static_cast<guint>(response.repeat_every.count()));
        g_source_set_callback(
            writer->timer,
            [](gpointer timed) -> gboolean {
                auto* paused = static_cast<RawWriter*>(timed);
                // Drops the writer's reference and clears timer, so that from here on
                // stop_raw_writers cancels the write instead of freeing the writer.
                g_source_unref(paused->timer);
                paused->timer = nullptr;
                write_next_piece(paused);
                return G_SOURCE_REMOVE;
            },
            writer, nullptr);
        // Attached to the thread-default context, the one this completion callback runs in.
        g_source_attach(writer->timer, g_main_context_get_thread_default());
        return;
    }
    // Without keep_open, the connection closes after the last piece.
    if (!response.keep_open)
        return finish_raw(writer);
    // With keep_open, the writer reads and discards until the client closes or the read fails.
    g_input_stream_read_async(g_io_stream_get_input_stream(writer->stream), writer->sink,
                              sizeof writer->sink, G_PRIORITY_DEFAULT, writer->cancellable,
                              on_client_data, writer);
}

void write_next_piece(RawWriter* writer) {
    const std::string& piece = writer->response.repeat;
    // The last piece is cut short so that repeated stops exactly at repeat_bytes. The caller only
    // gets here while repeated is below repeat_bytes.
    const std::size_t length =
        std::min(piece.size(), writer->response.repeat_bytes - writer->repeated);
    writer->repeated += length;
    g_output_stream_write_all_async(g_io_stream_get_output_stream(writer->stream), piece.data(),
                                    length, G_PRIORITY_DEFAULT, writer->cancellable,
                                    on_piece_written, writer);
}

void start_raw_writer(std::set<RawWriter*>& registry, SoupServerMessage* message,
                      const HttpResponse& response) {
    auto* writer = new RawWriter{.registry = &registry,
                                 .stream = soup_server_message_steal_connection(message),
                                 .cancellable = g_cancellable_new(),
                                 .response = response,
                                 .first = raw_head(response) + std::string(response.body.view())};
    // Registered before the first write, so stop_raw_writers can find the writer from the start.
    registry.insert(writer);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(writer->stream),
                                    writer->first.data(), writer->first.size(), G_PRIORITY_DEFAULT,
                                    writer->cancellable, on_piece_written, writer);
}

// Ends every streamed answer: a waiting one at once, one with an operation under way once the
// cancelled operation has come back, which the context is iterated for.
void stop_raw_writers(std::set<RawWriter*>& registry, GMainContext* context) {
    // The loop walks a copy because finish_raw erases writers from the registry.
    for (RawWriter* writer : std::set<RawWriter*>(registry)) {
        // A paused writer has no operation running, so it is freed at once. The others are
        // cancelled, and their completion callback frees them.
        if (writer->timer) {
            g_source_destroy(writer->timer);
            g_source_unref(writer->timer);
            writer->timer = nullptr;
            finish_raw(writer);
        } else {
            g_cancellable_cancel(writer->cancellable);
        }
    }
    // After 5 s the fixture stops waiting; writers still running stay registered.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The context is iterated without blocking until every cancelled callback has freed its
    // writer.
    while (!registry.empty() && std::chrono::steady_clock::now() < give_up)
        g_main_context_iteration(context, FALSE);
}

// A delayed answer: the message is paused and resumed by a timeout on the server's context.
struct DelayedAnswer {
    // handle takes a reference on the message; on_delay_over releases it.
    SoupServerMessage* message;
    HttpResponse response;
};

gboolean on_delay_over(gpointer data) {
    auto* delayed = static_cast<DelayedAnswer*>(data);
    apply_response(delayed->message, delayed->response);
    // Unpausing lets libsoup send the answer that was set just before.
    soup_server_message_unpause(delayed->message);
    g_object_unref(delayed->message);
    delete delayed;
    return G_SOURCE_REMOVE;
}

HttpResponse cors_answer(unsigned status) {
    HttpResponse response = HttpResponse::status_only(status);
    // A wildcard origin with these methods and headers lets the JSON POST from report() pass CORS,
    // including its OPTIONS preflight.
    response.headers = {{"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                        {"Access-Control-Allow-Headers", "Content-Type"}};
    return response;
}

}  // namespace

HttpsFixtureOptions::HttpsFixtureOptions()
    : port(test_port()), certificate(test_certificate()), key(test_certificate_key()) {}

HttpsFixture::HttpsFixture(HttpsFixtureOptions options) : m_options(std::move(options)) {
    // The start page route exists from construction on; set_route on kStartPath replaces it.
    m_routes[kStartPath] = Route{HttpResponse::html(start_page()), {}};
}

platform::Result<std::unique_ptr<HttpsFixture>> HttpsFixture::create(HttpsFixtureOptions options) {
    std::unique_ptr<HttpsFixture> fixture(new HttpsFixture(std::move(options)));
    TRY_VOID(fixture->start());
    return fixture;
}

HttpsFixture::~HttpsFixture() {
    stop();
}

platform::Result<void> HttpsFixture::start() {
    platform::Result<void> outcome;
    // outcome starts out as success. The lambda stores an error and returns early at the first
    // failure.
    m_loop.run([&] {
        GError* error = nullptr;
        GTlsCertificate* certificate = nullptr;
        // For plain HTTP the certificate stays null, so the server is created without TLS.
        if (!m_options.plain_http) {
            certificate = g_tls_certificate_new_from_files(m_options.certificate.c_str(),
                                                           m_options.key.c_str(), &error);
            if (!certificate) {
                outcome = std::unexpected(platform::take_gerror(error));
                outcome.error().message = "fixture certificate " + m_options.certificate.string() +
                                          ": " + outcome.error().message;
                return;
            }
        }
        m_server = soup_server_new("tls-certificate", certificate, nullptr);
        // The server holds its own reference to the certificate, so the local one is dropped.
        if (certificate)
            g_object_unref(certificate);
        const auto listen_options =
            m_options.plain_http ? SoupServerListenOptions(0) : SOUP_SERVER_LISTEN_HTTPS;
        // A null path registers on_request for every path.
        soup_server_add_handler(m_server, nullptr, on_request, this, nullptr);

        // The required listen is on IPv4 loopback at the configured port.
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, m_options.port);
        g_object_unref(loopback);
        const gboolean listening = soup_server_listen(m_server, address, listen_options, &error);
        g_object_unref(address);
        if (!listening) {
            outcome = std::unexpected(platform::take_gerror(error));
            outcome.error().message =
                "fixture cannot listen on 127.0.0.1:" + std::to_string(m_options.port) + ": " +
                outcome.error().message;
            return;
        }
        GSList* uris = soup_server_get_uris(m_server);
        // The first URI carries the port actually bound, which matters when the configured port is
        // zero. Without URIs, the configured port is used.
        m_port = uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)))
                      : m_options.port;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

        // "localhost" may resolve to ::1 first; answering there too spares every client a
        // refused connection before it tries 127.0.0.1. A system without IPv6 just skips it.
        GInetAddress* loopback6 = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6);
        // The IPv6 listen uses m_port, the port actually bound, so both families answer on the
        // same port.
        GSocketAddress* address6 = g_inet_socket_address_new(loopback6, m_port);
        g_object_unref(loopback6);
        if (!soup_server_listen(m_server, address6, listen_options, &error))
            g_clear_error(&error);
        g_object_unref(address6);
    });
    return outcome;
}

void HttpsFixture::stop() {
    m_loop.run([&] {
        // Streamed answers are ended before the server goes. The null check lets stop run safely
        // from the destructor after a start that failed.
        stop_raw_writers(m_writers, m_loop.context());
        if (!m_server)
            return;
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
        m_server = nullptr;
    });
}

std::string HttpsFixture::origin() const {
    // The origin uses the name "localhost", which the dual listen in start answers on either
    // family.
    return (m_options.plain_http ? "http://localhost:" : "https://localhost:") +
           std::to_string(m_port);
}

void HttpsFixture::set_route(const std::string& path, HttpResponse response) {
    std::lock_guard lock(m_mutex);
    // The lock is needed because answer reads the table while handling requests.
    m_routes[path] = Route{std::move(response), {}};
}

void HttpsFixture::set_route(const std::string& path, RouteHandler handler) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = Route{std::nullopt, std::move(handler)};
}

void HttpsFixture::remove_route(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_routes.erase(path);
}

void HttpsFixture::on_request(SoupServer*, SoupServerMessage* message, const char* path,
                              GHashTable*, gpointer self) {
    // `self` is the fixture passed to soup_server_add_handler in start.
    static_cast<HttpsFixture*>(self)->handle(message, path);
}

void HttpsFixture::handle(SoupServerMessage* message, const char* path) {
    HttpRequest request = read_request(message, path);
    // The answer is worked out before anything is recorded. answer runs a route handler without
    // holding m_mutex, so a handler may itself call set_route.
    HttpResponse response = answer(request);
    {
        std::lock_guard lock(m_mutex);
        if (request.path == kReportPath && request.method == "POST") {
            // Parsing without exceptions: a body that is not JSON is kept as a JSON string.
            nlohmann::json report = nlohmann::json::parse(request.body, nullptr, false);
            m_reports.push_back(report.is_discarded() ? nlohmann::json(request.body)
                                                      : std::move(report));
        }
        m_requests.push_back(std::move(request));
    }
    // Waiters are notified after the lock is released.
    m_changed.notify_all();

    // Checked in this order: streamed raw, raw at once, immediate, then delayed. `delay` is
    // therefore never applied to a raw answer.
    if (response.raw && (!response.repeat.empty() || response.keep_open)) {
        start_raw_writer(m_writers, message, response);
        return;
    }
    if (response.raw) {
        write_raw_response(message, response);
        return;
    }
    if (response.delay.count() <= 0) {
        apply_response(message, response);
        return;
    }
    // Pausing keeps libsoup from sending anything, and the extra reference keeps the message alive
    // until the timeout fires.
    soup_server_message_pause(message);
    auto* delayed = new DelayedAnswer{SOUP_SERVER_MESSAGE(g_object_ref(message)), response};
    GSource* source = g_timeout_source_new(static_cast<guint>(response.delay.count()));
    g_source_set_callback(source, on_delay_over, delayed, nullptr);
    g_source_attach(source, m_loop.context());
    // The attached context keeps the source alive until it fires once.
    g_source_unref(source);
}

HttpResponse HttpsFixture::answer(const HttpRequest& request) {
    // /report is answered before the route table is consulted, so a route on that path is never
    // used. POST and OPTIONS get 204; any other method gets 405.
    if (request.path == kReportPath)
        return cors_answer(request.method == "POST" || request.method == "OPTIONS" ? 204 : 405);
    Route route;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_routes.find(request.path);
        if (found == m_routes.end())
            return HttpResponse::text("not found\n", 404);
        // The route is copied under the lock, and the handler runs after the lock is released.
        route = found->second;
    }
    // A route has either a handler or a fixed response; the handler is preferred.
    return route.handler ? route.handler(request) : *route.response;
}

std::vector<HttpRequest> HttpsFixture::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<HttpRequest> HttpsFixture::wait_for_request(
    const std::function<bool(const HttpRequest&)>& matches,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    std::optional<HttpRequest> found;
    // The predicate runs under the lock, once at the start and again after each wakeup. It returns
    // the first match in arrival order, so a request recorded before the call matches at once.
    // Timing out leaves `found` empty.
    m_changed.wait_for(lock, timeout, [&] {
        for (const auto& request : m_requests) {
            if (matches(request)) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<HttpRequest> HttpsFixture::wait_for_path(const std::string& path,
                                                       std::chrono::milliseconds timeout,
                                                       std::optional<std::string> query) const {
    return wait_for_request(
        [&](const HttpRequest& request) {
            // With no query, any query matches. A given query must equal the raw query exactly, so
            // "" matches only requests that have none.
            return request.path == path && (!query || request.query == *query);
        },
        timeout);
}

std::vector<nlohmann::json> HttpsFixture::reports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
}

std::optional<nlohmann::json> HttpsFixture::wait_for_report(
    const std::function<bool(const nlohmann::json&)>& matches,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    std::optional<nlohmann::json> found;
    m_changed.wait_for(lock, timeout, [&] {
        for (const auto& report : m_reports) {
            if (matches(report)) {
                found = report;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<nlohmann::json> HttpsFixture::wait_for_start_page_load(
    std::chrono::milliseconds timeout) const {
    return wait_for_report(
        [](const nlohmann::json& report) {
            // For example, {"event":"load",...} matches. Reports kept as strings fail is_object
            // and are skipped.
            return report.is_object() && report.contains("event") && report["event"] == "load";
        },
        timeout);
}

// Routes are kept; only the request and report records are cleared.
void HttpsFixture::clear_records() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_reports.clear();
}

std::string HttpsFixture::report_script() {
    return kReportScript;
}

std::string HttpsFixture::start_page() {
    std::string page = kStartPageHtml;
    const std::string marker = "@REPORT_SCRIPT@";
    // The marker occurs exactly once in kStartPageHtml.
    page.replace(page.find(marker), marker.size(), kReportScript);
    return page;
}

}  // namespace testsupport
