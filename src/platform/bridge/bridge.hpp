// The shell's side of the page bridge: checks each call (form, invoke key, grant), routes it
// to the application's command handler or to a service, and answers on the path it came by.
// The web engine glue (webkit_glue.hpp) feeds it; tests may call it directly.
//
// Threads: the handle_* members run on the main thread. Their responders and script runners
// are called on the main thread too, also when a command answers from a worker.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_host.hpp"
#include "bridge/channel_queue.hpp"
#include "bridge/origin_rules.hpp"
#include "bridge/request.hpp"

namespace platform::bridge {

struct BridgeOptions {
    // The URL under which the application serves its own pages, where it has one of its own;
    // pages under it count as local. Without one, the local content URL is that place.
    std::optional<std::string> app_content_url;
};

class Bridge {
public:
    using SchemeResponder = std::function<void(SchemeResponse)>;
    using ScriptRunner = std::function<void(std::string)>;

    static Result<std::shared_ptr<Bridge>> create(std::shared_ptr<BridgeHost> host,
                                                  BridgeOptions options = {});

    // A request on the private scheme from the web view with this label (none when it came
    // from no web view the bridge was attached to). `respond` is called once, except when
    // the invoke key is wrong: then never, and the body is never read (the glue finishes
    // the engine's request when it releases the responder unanswered).
    void handle_scheme_request(SchemeRequest request,
                               std::optional<std::string_view> webview_label,
                               SchemeResponder respond);

    // A text posted to the "ipc" message handler of this web view by the document whose URL
    // is `document_url`, as the bridge's own script world read it in that document. The text
    // leads with the key member (leading_invoke_key); one without the right key there gets
    // nothing and is not parsed. Answers, refusals and parse failures reach the page as
    // scripts handed to `run`.
    void handle_script_message(std::string_view webview_label, std::string_view document_url,
                               std::string_view text, ScriptRunner run);

    // Whether a fallback message text (or its beginning) leads with the right key, compared
    // in constant time; the rest of the text is not looked at.
    bool leads_with_invoke_key(std::string_view text) const;

    // A request on the local content scheme.
    SchemeResponse serve_local_content(std::string_view uri);

    BridgeHost& host() const { return *m_host; }
    ChannelQueue& channel_queue() const { return *m_queue; }

private:
    Bridge(std::shared_ptr<BridgeHost> host, LocalContent local);

    void route(BridgeRequest request, std::string webview_label, std::string window_label,
               Resolver resolver);
    void fetch_from_channel(const Headers& headers, std::string_view webview_label,
                            Resolver& resolver);

    std::shared_ptr<BridgeHost> m_host;
    std::shared_ptr<ChannelQueue> m_queue;
    LocalContent m_local;
};

}  // namespace platform::bridge
