// The listeners a web-view window's owner attaches to its web view. All run on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "url/url.hpp"

namespace platform {

// What the page asks permission for, as one byte.
enum class PermissionRequestKind : std::uint8_t {
    audio_capture = 0,
    video_capture = 1,
    geolocation_request = 2,
    notification_request = 3,
    other_capture = 5,
    pointer_lock_request = 11,
    other_request = 15,
};

enum class PermissionAnswer : std::uint8_t { permit = 0, forbid = 1, pass_on = 2 };

enum class NewWindowAnswer { engine_window, given_window, no_window };

struct NewWindowFeatures {
    std::optional<double> x, y, width, height;
};

struct DownloadRequest {
    url::Url url;
    std::filesystem::path destination;  // the listener may replace it
};

struct DownloadCompletion {
    url::Url url;
    std::optional<std::filesystem::path> saved_path;
    bool success = false;
};

// Why a page could not be loaded: the network's fault (no route, refused, no name, broken
// off), or anything else (a navigation given up or replaced, a policy, a plug-in).
enum class LoadFailure { network, other };

struct WebViewPolicies {
    // True lets the navigation go on (to the services' hooks); false ignores it.
    std::function<bool(const url::Url&)> on_navigation;
    std::function<NewWindowAnswer(url::Url, NewWindowFeatures)> on_new_window;
    std::function<PermissionAnswer(PermissionRequestKind)> on_permission_request;
    // A request: true starts the download at `destination`; a completion: the answer is ignored.
    std::function<bool(DownloadRequest&)> on_download_request;
    std::function<void(const DownloadCompletion&)> on_download_completion;
    // A load that failed before any answer came; the engine then shows its error page. An
    // answer with an error status is no failure: its page is shown.
    std::function<void(const std::string& failing_url, LoadFailure)> on_load_failed;
};

}  // namespace platform
