// The bridge on the web engine: its two URI schemes on a web context, and its scripts and
// message handler on a web view.
//
// Threads: main thread only, like every WebKit object.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bridge/bridge.hpp"
#include "bridge/scripts.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::bridge {

// Registers the private scheme and the local content scheme on the context, both as secure
// (an https page may fetch them without a mixed-content block) and CORS-enabled. Once per
// context; the context keeps the bridge alive.
Result<void> register_schemes(WebKitWebContext* context, std::shared_ptr<Bridge> bridge);

struct WebViewBridging {
    WebViewLabels labels;
    // The command script as the builder rendered it, with the invoke key filled in.
    std::string command_script;
    // The services' scripts, in the order the services were registered, already filled in.
    std::vector<std::string> service_scripts;
    FreezePrototype freeze = FreezePrototype::off;
};

// Gives the web view the bridge's scripts (run at document start, top frame only) and the
// "ipc" script-message handler of the fallback path. The handler lives in the bridge's own
// script world (names::script_world), beside a relay script of the top frame, so that only
// the bridge's scripts of the top frame can post to it. Fallback answers go to the page load
// that asked and are dropped once the main frame has committed another. The web view must
// have a user content manager of its own, since the handler's messages do not say which view
// sent them. Once per web view, before its first page loads.
Result<void> attach_to_webview(WebKitWebView* webview, const WebViewBridging& bridging,
                               std::shared_ptr<Bridge> bridge);

// The label attach_to_webview gave this web view; none for a web view the bridge does not
// serve.
std::optional<std::string> bridged_webview_label(WebKitWebView* webview);

}  // namespace platform::bridge
