// The main web view's policies: mail and telephone links go to the system (from another
// site's page only on the user's click), no second window ever opens, and media capture is
// granted to the service's own pages alone.
#pragma once

#include <optional>

#include "acl/origin.hpp"
#include "app/app.hpp"
#include "ui/webview_policies.hpp"
#include "url/url.hpp"

namespace shell {

// Hands a tel:, http:, https: or mailto: URL to the desktop's handler; any other scheme
// opens nothing. The result is ignored.
void open_external(const platform::App& app, const platform::url::Url& url);

// Whether the system's handlers may be started, or a download saved, for what `requester`
// asked: when the service's own page was shown, or the user's own input led to it, one
// request per input. The engine names no frame that asked, so the page is the one the main
// frame showed.
bool asked_by_service_or_user(const platform::App& app,
                              const platform::NavigationRequester& requester);

// False cancels the navigation: mailto: and tel: go to the system instead, when the service's
// page or the user asked; otherwise they are dropped.
bool handle_navigation(const platform::App& app, const platform::url::Url& url,
                       const platform::NavigationRequester& requester);

// Every new-window request that the service's page or the user asked for goes to the
// system's handler, and the web view gets no window;
// except a link click, which goes where the top frame's opener script sends it: to the
// opener's page command, so only when the grant table lets the page call that.
platform::NewWindowAnswer handle_new_window(const platform::App& app, platform::url::Url url,
                                            platform::NewWindowFeatures features);

// The service's own pages: the application's local pages, and pages of the service origin
// this build was made for (its scheme, host and port).
bool is_service_page(const platform::acl::PageOrigin& origin);

// Microphone, camera and other capture are granted to the service's pages; every other
// request, and capture for any other page, is left to the web engine, which refuses capture.
platform::PermissionAnswer handle_permission_request(
    const std::optional<platform::acl::PageOrigin>& page, platform::PermissionRequestKind kind);

}  // namespace shell
