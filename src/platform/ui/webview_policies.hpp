// The listeners a web-view window's owner attaches to its web view. All run on the main thread.
//
// What this web-view layer does not act on, gathered here:
//   - Background throttling (BackgroundThrottling, WebViewWindowBuilder::background_throttling):
//     WebKitGTK offers no switch for it, so the setting is accepted and ignored; nothing is
//     stored. A page keeps running while its window is hidden or covered either way.
//   - New windows: this layer never opens a window for a page, neither one of the engine's
//     nor one the listener builds. NewWindowAnswer therefore has the one answer no_window;
//     on_new_window is told of the request, and the engine gets no view whatever happens.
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

// The answer to a page's request for a new window (see the top of this file).
enum class NewWindowAnswer { no_window };

// Whether a hidden or covered web view may be slowed down (see the top of this file).
enum class BackgroundThrottling { suspend, disabled };

// How the page asked for the new window.
enum class NewWindowCause {
    // A left click (no Alt, no Meta) on a link that targets a new window: the click that the
    // opener's page script takes over in the top frame.
    link_click,
    // Anything else: window.open, a middle click, a form.
    other,
};

// Who asked for a navigation, as far as the engine tells. It names neither the frame nor the
// document that asked, only whether the user's own input (a click, a key, a menu of the
// engine's) led to it, and the document the view's main frame showed at the time: the URL it
// last committed, which a navigation under way does not move; none before the first commit.
struct NavigationRequester {
    bool user_gesture = false;
    std::optional<url::Url> page;
    // Takes the user's latest input in the view (a press of a mouse button or a key) for
    // this request: true once per input, false when another request took it or there is
    // none. The engine counts every navigation a page makes while the user's click is fresh
    // as the user's; the input, which no page can make, tells one request from the many.
    std::function<bool()> claim_input;
};

struct NewWindowFeatures {
    std::optional<double> x, y, width, height;
    NewWindowCause cause = NewWindowCause::other;
    // The opener's document: the URL its main frame last committed; none before the first.
    std::optional<url::Url> opener_page;
    // Whether the user's own input led to the request, and the claim on that input, as for
    // a navigation.
    bool user_gesture = false;
    std::function<bool()> claim_input;
};

struct DownloadRequest {
    url::Url url;
    // The navigation that became this download; with no such navigation seen, no gesture
    // and the page the main frame shows now.
    NavigationRequester requester;
    std::filesystem::path destination;  // the listener may replace it
    // Whether a download still running holds this path as its destination. The engine
    // creates the file only once data arrives, so such a path may not exist yet on disk.
    std::function<bool(const std::filesystem::path&)> is_held;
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
    // True lets the navigation go on (to the application's hook); false ignores it.
    std::function<bool(const url::Url&, const NavigationRequester&)> on_navigation;
    std::function<NewWindowAnswer(url::Url, NewWindowFeatures)> on_new_window;
    // `page` is the document the main frame last committed: a navigation under way does not
    // change it until the new document replaces the one that asked. An inner frame asks
    // with its top document's page, since only that page can let it ask (the engine's
    // permissions policy); none before the first commit.
    std::function<PermissionAnswer(const std::optional<url::Url>& page, PermissionRequestKind)>
        on_permission_request;
    // A request: true starts the download at `destination`; a completion: the answer is ignored.
    std::function<bool(DownloadRequest&)> on_download_request;
    std::function<void(const DownloadCompletion&)> on_download_completion;
    // A load that failed before any answer came; the engine then shows its error page. An
    // answer with an error status is no failure: its page is shown.
    std::function<void(const std::string& failing_url, LoadFailure)> on_load_failed;
};

}  // namespace platform
