/*
 * Picks where a site's download is saved and reports how it ended. handle_download_request keeps
 * the suggested file name but puts it in the Downloads folder, through choose_download_path. That
 * function takes its name from the suggestion, else the URL path, else "download", then asks stat
 * for the first name that is free. handle_download_completion turns the outcome into one desktop
 * notification.
 */
#include "downloads.hpp"

#include <sys/stat.h>

#include "base/xdg.hpp"
#include "services/notification.hpp"
#include "url/utf8.hpp"

namespace shell {
namespace {

bool is_free(const std::filesystem::path& path) {
    struct stat info;
    // A path counts as free whenever stat fails, for any reason, not only when nothing exists
    // there.
    return ::stat(path.c_str(), &info) != 0;
}

// The name as text: each invalid UTF-8 sequence becomes U+FFFD.
std::string file_name(const std::filesystem::path& path) {
    return platform::url::to_valid_utf8(path.filename().string());
}

}  // namespace

std::filesystem::path choose_download_path(const std::filesystem::path& downloads,
                                           const std::filesystem::path& suggested,
                                           const platform::url::Url& url) {
    std::string name = file_name(suggested);
    if (name.empty()) {
        std::string path = url.pathname();
        // Only the last segment is kept: "/files/report.pdf" gives "report.pdf", and a path ending
        // in "/" leaves the name empty.
        if (path.starts_with('/'))
            name = path.substr(path.rfind('/') + 1);
    }
    if (name.empty())
        name = "download";

    std::filesystem::path candidate = downloads / name;
    if (is_free(candidate))
        return candidate;

    // The number goes before the last extension; a name whose only dot leads it has none.
    auto dot = name.rfind('.');
    // For "a.tar.gz" the stem is "a.tar" and the extension ".gz", so the second copy is "a.tar
    // (2).gz". ".bashrc" keeps its whole name as the stem and becomes ".bashrc (2)".
    bool has_extension = dot != std::string::npos && dot != 0;
    std::string stem = has_extension ? name.substr(0, dot) : name;
    std::string extension = has_extension ? name.substr(dot) : std::string();
    for (unsigned i = 2; i <= MAX_COPY_INDEX; ++i) {
        auto numbered = downloads / (stem + " (" + std::to_string(i) + ")" + extension);
        if (is_free(numbered))
            return numbered;
    }
    // When every numbered name up to MAX_COPY_INDEX is taken, the unnumbered candidate comes back
    // even though it exists.
    return candidate;
}

bool handle_download_request(const platform::App&, platform::DownloadRequest& request) {
    auto downloads = platform::download_dir();
    // Without a Downloads folder the request's destination is left as it was and the download is
    // refused.
    if (!downloads)
        return false;
    request.destination = choose_download_path(*downloads, request.destination, request.url);
    return true;
}

void handle_download_completion(const platform::App& app,
                                const platform::DownloadCompletion& completion) {
    if (!completion.success) {
        platform::show_desktop_notification(app, "Download failed", "Try again.");
        return;
    }
    // With no saved path, or a path whose name is empty, the general message is shown instead of
    // one naming the file.
    std::string name = completion.saved_path ? file_name(*completion.saved_path) : std::string();
    if (name.empty()) {
        platform::show_desktop_notification(app, "Downloaded", "It's in your Downloads folder.");
    } else {
        platform::show_desktop_notification(app, "Downloaded",
                                            name + " is in your Downloads folder.");
    }
}

}  // namespace shell
