// The main web view's policies: mail and telephone links go to the system, no second
// window ever opens, and media capture is granted without asking.
#pragma once

#include "app/app.hpp"
#include "ui/webview_policies.hpp"
#include "url/url.hpp"

namespace shell {

// Hands a tel:, http:, https: or mailto: URL to the desktop's handler; any other scheme
// opens nothing. The result is ignored.
void open_external(const platform::App& app, const platform::url::Url& url);

// False cancels the navigation: mailto: and tel: go to the system instead.
bool handle_navigation(const platform::App& app, const platform::url::Url& url);

// Every new-window request goes to the system's handler; the web view gets no window.
platform::NewWindowAnswer handle_new_window(const platform::App& app, platform::url::Url url,
                                            platform::NewWindowFeatures features);

platform::PermissionAnswer handle_permission_request(platform::PermissionRequestKind kind);

}  // namespace shell
