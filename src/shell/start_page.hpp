// The main window's start page after a first load that found no network: the program is
// often started at login, before the network is up, and the engine's error page would stay
// in the window for good. The start page is loaded again once the network is there, and
// whenever the window is shown from the tray or by a second launch. Nothing else about
// navigation changes.
#pragma once

#include <string>

#include "app/app.hpp"
#include "ui/webview_policies.hpp"
#include "url/url.hpp"

namespace shell {

// Keeps the start URL and follows the desktop's network monitor. Main thread, in set-up,
// before the main window is built.
void watch_start_page(platform::App& app, const platform::url::Url& start_url);

// The main web view's load-failure listener: remembers a start page lost to the network.
// Main thread.
void note_start_page_failure(const platform::App& app, const std::string& failing_url,
                             platform::LoadFailure failure);

// Loads the start page again in the window "main" when its last load found no network.
// Any thread.
void retry_start_page(const platform::App& app);

}  // namespace shell
