// The GTK side of one web-view window. Framework-internal. Its GTK members are touched on
// the main thread only; the label and the last URL may be read from any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/recent_navigations.hpp"
#include "ui/webview_policies.hpp"

namespace platform {

class UiHost;

class WindowImpl {
public:
    std::string label;
    // The application that keeps the window in its registry.
    std::weak_ptr<UiHost> host;

    GtkWindow* window = nullptr;        // owned by GTK's toplevel list until destroyed
    WebKitWebView* web_view = nullptr;  // a child of `window`
    WebViewPolicies policies;
    // The navigations the web view let go on lately, for the downloads they become.
    RecentNavigations recent_navigations;
    // The user pressed a button or key in the web view since a request last claimed it.
    bool unclaimed_input = false;

    // The last outer position and inner size reported, so that a configure event that moved
    // nothing is not reported as a move, nor one that resized nothing as a resize.
    std::optional<std::pair<int, int>> last_position;
    std::optional<std::pair<int, int>> last_size;

    mutable std::mutex url_mutex;
    std::string current_url;

    std::string url() const {
        std::lock_guard lock(url_mutex);
        return current_url;
    }
};

}  // namespace platform
