#include "ui/downloads.hpp"

#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include "app/app_state.hpp"
#include "base/xdg.hpp"
#include "ui/window_impl.hpp"

namespace platform {
namespace {

constexpr const char* kFailedKey = "download-failed";
// A download refused before it started: it never ran, so it is not reported as ended.
constexpr const char* kRefusedKey = "download-refused";

void refuse(WebKitDownload* download) {
    g_object_set_data(G_OBJECT(download), kRefusedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
}

bool taken(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::shared_ptr<WindowImpl> window_of(AppState& app, WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view)
        return nullptr;
    std::lock_guard lock(app.windows_mutex);
    for (auto& [label, window] : app.windows) {
        if (window->web_view == view)
            return window;
    }
    return nullptr;
}

std::string download_uri(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& app = *static_cast<AppState*>(data);
    auto window = window_of(app, download);
    auto url = url::Url::parse(download_uri(download));
    if (!window || !url || !window->policies.on_download_request) {
        refuse(download);
        return TRUE;
    }
    std::filesystem::path folder;
    if (auto downloads = download_dir()) {
        folder = *downloads;
    } else {
        std::error_code error;
        folder = std::filesystem::current_path(error);
    }
    DownloadRequest request{
        *url, suggested_download_path(folder, suggested ? suggested : "", url->href())};
    if (!window->policies.on_download_request(request)) {
        refuse(download);
        return TRUE;
    }
    webkit_download_set_destination(download, request.destination.c_str());
    return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
    g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

void on_finished(WebKitDownload* download, gpointer data) {
    if (g_object_get_data(G_OBJECT(download), kRefusedKey))
        return;
    auto& app = *static_cast<AppState*>(data);
    auto window = window_of(app, download);
    auto url = url::Url::parse(download_uri(download));
    if (!window || !url || !window->policies.on_download_completion)
        return;
    DownloadCompletion completion{*url, std::nullopt, false};
    completion.success = g_object_get_data(G_OBJECT(download), kFailedKey) == nullptr;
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

std::filesystem::path suggested_download_path(const std::filesystem::path& folder,
                                              std::string_view name, std::string_view url) {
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

void connect_downloads(WebKitWebContext* context, AppState& app) {
    // The state outlives the context: both live until the process ends.
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace platform
