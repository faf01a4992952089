#include "updater/fetch/transfer.hpp"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string_view>

#include "updater/fetch/http_text.hpp"

namespace platform::updater::fetch {
namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Whether `line` ends a response's headers: the empty line after them.
bool ends_headers(std::string_view line) {
    return line == "\r\n" || line == "\n";
}

// The status code of a status line such as "HTTP/1.1 200 OK"; 0 when it holds none.
long status_of(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return 0;
    long status = 0;
    for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

// Counts what arrives against a RateFloor: each window in turn must bring at least the
// floor's worth of bytes, headers included, or the request ends.
class RateWatch {
public:
    explicit RateWatch(std::optional<RateFloor> floor)
        : m_floor(floor), m_window_start(std::chrono::steady_clock::now()) {}

    void received(std::size_t bytes) { m_in_window += bytes; }

    // False once a whole window has passed with fewer bytes than the floor asks for.
    bool keeps_up() {
        if (!m_floor || m_floor->window.count() <= 0)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_window_start < m_floor->window)
            return true;
        const std::uint64_t needed =
            m_floor->bytes_per_second * static_cast<std::uint64_t>(m_floor->window.count());
        if (m_in_window < needed)
            return false;
        m_window_start = now;
        m_in_window = 0;
        return true;
    }

    std::string failure_text() const {
        return "the answer came slower than " + std::to_string(m_floor->bytes_per_second) +
               " bytes a second over " + std::to_string(m_floor->window.count()) + " s";
    }

private:
    std::optional<RateFloor> m_floor;
    std::chrono::steady_clock::time_point m_window_start;
    std::uint64_t m_in_window = 0;
};

struct Transfer {
    CURL* curl = nullptr;
    const TransferSink* sink = nullptr;
    AnswerHead head;
    std::uint64_t body_size = 0;
    std::uint64_t max_body_bytes = 0;
    RateWatch rate{std::nullopt};
    long status = 0;  // of the response whose headers arrive now
    bool sent_head = false;
    bool started_body = false;
    bool stopped_for_status = false;
    bool sink_stopped = false;
    bool too_large = false;
    bool too_slow = false;
    // The body has reached its announced length; the transfer was stopped there rather than
    // waiting for a server that keeps the connection open.
    bool reached_length = false;
    // A transfer coding frames the body itself; Content-Length then says nothing about it.
    bool transfer_encoded = false;

    // Content-Length, when it frames the body.
    std::optional<std::uint64_t> announced_length() const {
        return transfer_encoded ? std::nullopt : head.content_length;
    }

    // The head goes to the sink once, before the body's first byte.
    bool send_head() {
        if (sent_head)
            return true;
        sent_head = true;
        head.status = status;
        if (sink->on_head && !sink->on_head(head)) {
            sink_stopped = true;
            return false;
        }
        return true;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    t->rate.received(line.size());
    // A new status line starts the headers of another response (a redirect's target).
    if (line.starts_with("HTTP/")) {
        t->head.content_length.reset();
        t->transfer_encoded = false;
        t->status = status_of(line);
        return size * count;
    }
    if (ends_headers(line) && is_success(t->status)) {
        const auto announced = t->announced_length();
        // Refused before a byte of it is read: the server says it will send too much.
        if (announced && *announced > t->max_body_bytes) {
            t->too_large = true;
            return 0;
        }
        // Nothing to wait for: an empty body is complete with its headers.
        if (announced && *announced == 0) {
            t->reached_length = true;
            return 0;
        }
        return t->send_head() ? size * count : 0;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    const std::string_view name = trim(line.substr(0, colon));
    if (equals_ignoring_case(name, "content-length"))
        t->head.content_length = parse_content_length(trim(line.substr(colon + 1)));
    else if (equals_ignoring_case(name, "transfer-encoding"))
        t->transfer_encoded = true;
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->rate.received(length);
    if (!t->started_body) {
        t->started_body = true;
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        // Only a successful answer's body is of use; stop the transfer for any other.
        if (!is_success(status)) {
            t->stopped_for_status = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!t->send_head())
            return CURL_WRITEFUNC_ERROR;
    }
    if (length > t->max_body_bytes - t->body_size) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Handed on at once: the helper never holds the body, whatever Content-Length says.
    if (t->sink->on_body && !t->sink->on_body(data, length)) {
        t->sink_stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->body_size += length;
    // The announced length is here (or passed, which the length check then reports): the
    // body is over, whether or not the server closes the connection.
    const auto announced = t->announced_length();
    if (announced && t->body_size >= *announced) {
        t->reached_length = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->rate.keeps_up())
        return 0;
    t->too_slow = true;
    return 1;
}

// A redirect may not leave https: a manifest or package asked for over https must not be read
// over plain http, where anyone on the path could change it.
// With `https_only` the request itself must be https too: a package named by a manifest that
// came over https may not be fetched over plain http either.
void limit_protocols(CURL* c, std::string_view url, bool https_only) {
    const bool secure = url.size() >= 6 && equals_ignoring_case(url.substr(0, 6), "https:");
    // Only the web's own schemes: a manifest must not make the client read local files or
    // speak other protocols, whatever URL it names.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, https_only ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure || https_only ? "https" : "http,https");
}

// Content-Length is read by on_header, where a value that is not a number counts as absent;
// the client's own reading would fail the whole transfer on such a value. A valid one ends
// the body in on_body; without one the body ends when the connection closes, so the server
// is asked to close after its answer.
bool read_content_length_ourselves(CURL* c, const auto& append_header) {
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    return append_header("Connection: close");
}

// A valid Content-Length still says where the body ends: a connection closed before that is
// a body that broke off, and one that runs past it is not the announced body either.
std::optional<std::string> body_length_mismatch(const Transfer& transfer) {
    const auto& announced = transfer.head.content_length;
    if (!transfer.announced_length() || *announced == transfer.body_size)
        return std::nullopt;
    return "the body held " + std::to_string(transfer.body_size) +
           " bytes where Content-Length announced " + std::to_string(*announced);
}

}  // namespace

std::optional<TransferOutcome> run_transfer(const FetchRequest& request, const TransferSink& sink) {
    const std::string& url = request.url;
    const RequestSettings& settings = request.settings;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Failure{FailureKind::plain, "could not create an HTTP client"};

    bool has_accept = false;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto append_header = [&](const std::string& line) -> bool {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return false;
        // The grown list contains the old one: ownership passes, nothing is freed.
        (void)headers.release();
        headers.reset(grown);
        return true;
    };
    const Failure out_of_memory{FailureKind::plain, "out of memory"};
    for (const auto& [name, value] : settings.headers) {
        if (equals_ignoring_case(name, "accept"))
            has_accept = true;
        if (!append_header(name + ": " + value))
            return out_of_memory;
    }
    if (!has_accept && !append_header("Accept: " + request.default_accept))
        return out_of_memory;
    if (!read_content_length_ourselves(curl.get(), append_header))
        return out_of_memory;

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.sink = &sink;
    transfer.max_body_bytes = request.max_body_bytes;
    transfer.rate = RateWatch(settings.rate_floor);
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    limit_protocols(c, url, settings.https_only);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, settings.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, settings.accept_invalid_hostnames ? 0L : 2L);
    if (!settings.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    if (settings.timeout)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout->count()));
    if (settings.proxy)
        curl_easy_setopt(c, CURLOPT_PROXY, settings.proxy->c_str());
    // A proxy's answer to CONNECT is not the response: on_header must not read its
    // Content-Length as the body's.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (settings.stall_timeout) {
        // Less than one byte a second for the whole bound: a server that accepted the request
        // and went silent. The connection and TLS handshake get the same bound.
        const long seconds = static_cast<long>(settings.stall_timeout->count());
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
    }
    if (settings.rate_floor) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    CURLcode code = curl_easy_perform(c);
    if (transfer.sink_stopped)
        return std::nullopt;
    if (code == CURLE_WRITE_ERROR && transfer.reached_length)
        code = CURLE_OK;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const AnswerHead head{status, transfer.head.content_length};

    if (transfer.stopped_for_status)
        return TransferOutcome(AnswerEnd{head, std::nullopt});
    std::optional<std::string> broken;
    if (code != CURLE_OK) {
        std::string text;
        if (transfer.too_large)
            text = "the body is longer than the bound of " +
                   std::to_string(request.max_body_bytes) + " bytes";
        else if (transfer.too_slow)
            text = transfer.rate.failure_text();
        else {
            text = curl_easy_strerror(code);
            if (error_buffer[0] != '\0')
                text += std::string(": ") + error_buffer;
        }
        // A redirect that was not followed (to another scheme, or one too many) leaves its
        // own status behind; it is a request that got no answer, not an answer.
        if (status == 0 || (status >= 300 && status <= 399))
            return TransferOutcome(Failure{FailureKind::request, std::move(text)});
        broken = std::move(text);
    }
    // Another status's body is not read; what broke in it does not matter.
    if (!is_success(status))
        return TransferOutcome(AnswerEnd{head, std::nullopt});
    if (!broken)
        broken = body_length_mismatch(transfer);
    return TransferOutcome(AnswerEnd{head, std::move(broken)});
}

}  // namespace platform::updater::fetch
