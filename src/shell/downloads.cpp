#include "downloads.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/utf8.hpp"
#include "base/xdg.hpp"
#include "services/notification.hpp"
#include "web_policies.hpp"

namespace shell {
namespace {

// Free only when nothing at all has the name: lstat does not follow a link, so a dangling
// one counts as taken. Any error other than "no such entry" takes the name as well, since the
// engine could not be trusted to create the file there either. The engine's own first file,
// the name and its partial suffix, must not replace anything either.
bool is_free(const std::filesystem::path& path, const HeldPaths& is_held) {
    if (is_held && is_held(path))
        return false;
    struct stat info;
    for (const auto& entry :
         {path,
          std::filesystem::path(path.string() + std::string(platform::kEnginePartialSuffix))}) {
        if (::lstat(entry.c_str(), &info) == 0 || errno != ENOENT)
            return false;
    }
    return true;
}

// The name as text: each invalid UTF-8 sequence becomes U+FFFD (a file name holds no NUL).
std::string file_name(const std::filesystem::path& path) {
    return platform::repair_utf8(path.filename().string(), platform::NulByte::kept);
}

std::string chosen_name(const std::filesystem::path& suggested, const platform::url::Url& url) {
    std::string name = file_name(suggested);
    if (platform::names_a_file(name))
        return name;
    std::string path = url.pathname();
    if (path.starts_with('/')) {
        name = path.substr(path.rfind('/') + 1);
        if (platform::names_a_file(name))
            return name;
    }
    return "download";
}

// At most `limit` bytes of `text`, cut before a UTF-8 continuation byte so that no character
// is split.
std::string utf8_prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return text.substr(0, limit);
}

// A name split for numbering: the number goes before the last extension, and a name whose
// only dot leads it has none.
struct NameParts {
    std::string stem;
    std::string extension;  // with its dot; empty when there is none
};

NameParts split_name(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// The stem, `number` (" (n)" or nothing) and the extension, the stem cut so that the whole
// fits kMaxDownloadNameBytes. An extension too long to leave room for a stem is cut with it.
std::string fitted_name(const NameParts& parts, const std::string& number) {
    NameParts kept = parts;
    constexpr std::size_t kRoomForNumber = sizeof(" (999)") - 1;
    if (kept.extension.size() + kRoomForNumber >= kMaxDownloadNameBytes / 2) {
        kept.stem += kept.extension;
        kept.extension.clear();
    }
    std::size_t room = kMaxDownloadNameBytes - number.size() - kept.extension.size();
    return utf8_prefix(kept.stem, room) + number + kept.extension;
}

}  // namespace

std::optional<std::filesystem::path> choose_download_path(const std::filesystem::path& downloads,
                                                          const std::filesystem::path& suggested,
                                                          const platform::url::Url& url,
                                                          const HeldPaths& is_held) {
    const NameParts parts = split_name(chosen_name(suggested, url));
    std::filesystem::path candidate = downloads / fitted_name(parts, "");
    if (is_free(candidate, is_held))
        return candidate;
    for (unsigned i = 2; i <= MAX_COPY_INDEX; ++i) {
        auto numbered = downloads / fitted_name(parts, " (" + std::to_string(i) + ")");
        if (is_free(numbered, is_held))
            return numbered;
    }
    return std::nullopt;
}

bool handle_download_request(const platform::App& app, platform::DownloadRequest& request) {
    // Any site loads in this view; one of them must not fill the user's Downloads folder
    // without the user asking. Refused quietly: the user asked for nothing.
    if (!asked_by_service_or_user(app, request.requester))
        return false;
    auto downloads = platform::download_dir();
    if (!downloads)
        return false;
    auto chosen =
        choose_download_path(*downloads, request.destination, request.url, request.is_held);
    if (!chosen) {
        // Every name is taken: nothing is written, and the user hears of it as of any other
        // failed download.
        platform::show_desktop_notification(app, "Download failed", "Try again.");
        return false;
    }
    request.destination = std::move(*chosen);
    return true;
}

void handle_download_completion(const platform::App& app,
                                const platform::DownloadCompletion& completion) {
    if (!completion.success) {
        platform::show_desktop_notification(app, "Download failed", "Try again.");
        return;
    }
    std::string name = completion.saved_path ? file_name(*completion.saved_path) : std::string();
    if (name.empty()) {
        platform::show_desktop_notification(app, "Downloaded", "It's in your Downloads folder.");
    } else {
        platform::show_desktop_notification(app, "Downloaded",
                                            name + " is in your Downloads folder.");
    }
}

}  // namespace shell
