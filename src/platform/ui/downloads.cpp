#include "ui/downloads.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <map>
#include <set>

#include "base/xdg.hpp"
#include "ui/ui_host.hpp"
#include "ui/webview_signals.hpp"
#include "ui/window_impl.hpp"

namespace platform {
namespace {

constexpr const char* kFailedKey = "download-failed";
// A download refused before it started: it never ran, so it is not reported as ended.
constexpr const char* kRefusedKey = "download-refused";

// The context's downloads. Main thread only; lives as long as the context (the process).
struct Downloads {
    // The application whose windows the downloads belong to.
    std::weak_ptr<UiHost> host;
    // The destinations of the downloads that have not ended. The engine creates a file only
    // once data arrives, so a name handed out a moment ago is not on disk yet; without this
    // set, two downloads started together would be given one path and one would destroy
    // the other's file.
    std::set<std::filesystem::path> held;
    // Which download holds which destination.
    std::map<WebKitDownload*, std::filesystem::path> holders;
};

void refuse(WebKitDownload* download) {
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
}

// Any entry at all takes the name: a symbolic link (dangling or not) too, since the engine
// would write through it.
bool taken(const std::filesystem::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::shared_ptr<WindowImpl> window_of(const std::weak_ptr<UiHost>& weak_host,
                                      WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto host = weak_host.lock();
    if (!view || !host)
        return nullptr;
    for (const Window& window : host->windows()) {
        if (window.impl()->web_view == view)
            return window.impl();
    }
    return nullptr;
}

std::string download_uri(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& downloads = *static_cast<Downloads*>(data);
    auto window = window_of(downloads.host, download);
    auto url = url::Url::parse(download_uri(download));
    if (!window || !url || !window->policies.on_download_request) {
        refuse(download);
        return TRUE;
    }
    std::filesystem::path folder;
    if (auto found = download_dir()) {
        folder = *found;
    } else {
        std::error_code error;
        folder = std::filesystem::current_path(error);
    }
    // The navigation that became this download says who asked for it; the page the view
    // shows now may have moved on since. Without such a navigation (the engine's own
    // downloads) the page shown now stands in, with no gesture of the user.
    NavigationRequester requester =
        window->recent_navigations.take(download_uri(download))
            .value_or(NavigationRequester{false, committed_page(window->web_view)});
    DownloadRequest request{
        *url, std::move(requester),
        suggested_download_path(folder, suggested ? suggested : "", url->href()),
        [&downloads](const std::filesystem::path& path) { return downloads.held.contains(path); }};
    if (!window->policies.on_download_request(request)) {
        refuse(download);
        return TRUE;
    }
    downloads.held.insert(request.destination);
    downloads.holders[download] = request.destination;
    // An existing file is never replaced: the engine fails the download instead.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, request.destination.c_str());
    return TRUE;
}

// True when the response promised more bytes than arrived. The engine reports such a
// transfer as finished, so this is the only place it is noticed. A coded body (gzip...) is
// counted after decoding and cannot be compared with its Content-Length.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    SoupMessageHeaders* headers =
        response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
        return false;
    const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (coding && g_ascii_strcasecmp(coding, "identity") != 0)
        return false;
    goffset expected = soup_message_headers_get_content_length(headers);
    return expected >= 0 && webkit_download_get_received_data_length(download) < guint64(expected);
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
    g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto& downloads = *static_cast<Downloads*>(data);
    std::optional<std::filesystem::path> held;
    if (auto holder = downloads.holders.find(download); holder != downloads.holders.end()) {
        held = holder->second;
        downloads.holders.erase(holder);
    }
    bool failed = g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr;
    if (!failed && held && cut_short(download)) {
        // The truncated file is the engine's own, written to the destination this download
        // held; it is removed before the name is released, so no other download's file can
        // be there.
        failed = true;
        ::unlink(held->c_str());
    }
    if (held)
        downloads.held.erase(*held);

    if (g_object_get_data(G_OBJECT(download), kRefusedKey))
        return;
    auto window = window_of(downloads.host, download);
    auto url = url::Url::parse(download_uri(download));
    if (!window || !url || !window->policies.on_download_completion)
        return;
    DownloadCompletion completion{*url, std::nullopt, !failed};
    if (const char* destination = webkit_download_get_destination(download);
        destination && completion.success) {
        std::string path = destination;
        // Older engines report a file URI rather than a path.
        if (path.starts_with("file://")) {
            if (gchar* local = g_filename_from_uri(destination, nullptr, nullptr)) {
                path = local;
                g_free(local);
            }
        }
        completion.saved_path = std::filesystem::path(path);
    }
    window->policies.on_download_completion(completion);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), data);
}

}  // namespace

bool names_a_file(std::string_view name) {
    return name.find_first_not_of(". \t") != std::string_view::npos;
}

std::filesystem::path suggested_download_path(const std::filesystem::path& folder,
                                              std::string_view name, std::string_view url) {
    // Without a usable name the suggestion names no file, and the listener picks one.
    if (!names_a_file(name))
        return folder / "";
    auto dot = name.find('.');
    std::string base(name.substr(0, dot));
    std::string extension =
        dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
    if (url.starts_with("data:")) {
        // An unnamed data: URL suggests its media type as the name.
        auto slash = url.find('/');
        auto comma = slash == std::string_view::npos ? slash : url.find(',', slash);
        if (comma != std::string_view::npos) {
            std::string prefix = std::string(url.substr(slash + 1, comma - slash - 1)) + ",";
            if (name.starts_with(prefix))
                base = "Unknown";
        }
    }
    std::filesystem::path candidate = folder / (base + extension);
    for (unsigned n = 1; taken(candidate); ++n) {
        candidate = folder / (base + " (" + std::to_string(n) + ")" + extension);
    }
    return candidate;
}

void connect_downloads(WebKitWebContext* context, std::weak_ptr<UiHost> host) {
    // The state lives as long as the context: until the process ends.
    auto* downloads = new Downloads{std::move(host), {}, {}};
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), downloads);
}

}  // namespace platform
