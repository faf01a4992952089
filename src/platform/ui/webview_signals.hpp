// Connects a web-view window's GTK and WebKit signals: window events, navigations that the
// window's policies let go on and finished loads to the application's host (ui_host.hpp),
// and the web view's navigation, new-window, permission and load signals to the window's
// policies. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "url/url.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

class WindowImpl;

void connect_window_signals(const std::shared_ptr<WindowImpl>& window);

// The URL the view's main frame last committed; none before the first commit.
std::optional<url::Url> committed_page(WebKitWebView* view);

}  // namespace platform
