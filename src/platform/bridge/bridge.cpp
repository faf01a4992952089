#include "bridge/bridge.hpp"

#include <glib.h>

#include <utility>

#include "base/log_text.hpp"
#include "base/main_thread.hpp"
#include "bridge/answers.hpp"
#include "bridge/bounds.hpp"
#include "bridge/fallback_message.hpp"
#include "bridge/local_content.hpp"
#include "bridge/names.hpp"
#include "bridge/request_checks.hpp"
#include "bridge/text.hpp"

namespace platform::bridge {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// A refused call in the debug log: the check that refused it, the command and the sending
// document's origin as the page gave them, and the reason. Never the key, nor the body.
void log_refusal(const char* check, std::string_view command, std::string_view origin,
                 std::string_view reason = {}) {
    g_debug("bridge refused a call (%s check): command \"%s\" from %s%s%s", check,
            log_text(command).c_str(), log_text(origin).c_str(), reason.empty() ? "" : ": ",
            log_text(reason).c_str());
}

// What a refusal's line would show is worked out only when debug output is on: a page that
// floods the bridge with refused calls costs no more than before.
bool refusals_logged() {
    return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN);
}

// The origin of a document's URL, never the URL itself: its path and query are the page's.
std::string origin_of(std::string_view document_url) {
    auto parsed = url::Url::parse(document_url);
    return parsed ? parsed->origin() : std::string("(no URL)");
}

std::string_view text_of(const SchemeResponse& response) {
    return {reinterpret_cast<const char*>(response.body.data()), response.body.size()};
}

// Compares every character of keys of equal length, so that the time taken tells a page
// nothing about how much of a guessed key was right.
bool keys_match(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

std::string braces(std::string_view pattern_before, std::string_view value,
                   std::string_view pattern_after) {
    std::string text(pattern_before);
    text += value;
    text += pattern_after;
    return text;
}

// Runs `task` now when on the main thread, else posts it there.
void on_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
    } else {
        post_to_main(std::move(task));
    }
}

// Text shown in the page must never hold the invoke key, whatever a malformed message held.
std::string without_key(std::string text, std::string_view key) {
    if (key.empty())
        return text;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), "…");
    }
    return text;
}

}  // namespace

Result<std::shared_ptr<Bridge>> Bridge::create(std::shared_ptr<BridgeHost> host,
                                               BridgeOptions options) {
    if (!host)
        return fail("the bridge needs a host");
    LocalContent local;
    if (options.app_content_url) {
        Result<url::Url> parsed = url::Url::parse(*options.app_content_url);
        if (!parsed) {
            return fail("the application's content URL " + *options.app_content_url +
                        " is not a URL: " + parsed.error().message);
        }
        local.app_content_url = std::move(*parsed);
    }
    BridgeHost* raw_host = host.get();
    local.is_registered_scheme = [raw_host](std::string_view scheme) {
        return raw_host->is_registered_scheme(scheme);
    };
    return std::shared_ptr<Bridge>(new Bridge(std::move(host), std::move(local)));
}

Bridge::Bridge(std::shared_ptr<BridgeHost> host, LocalContent local)
    : m_host(std::move(host)),
      m_queue(std::make_shared<ChannelQueue>()),
      m_local(std::move(local)) {}

void Bridge::handle_scheme_request(SchemeRequest request,
                                   std::optional<std::string_view> webview_label,
                                   SchemeResponder respond) {
    std::optional<std::string> window_label;
    if (webview_label)
        window_label = m_host->window_label_of(*webview_label);
    auto headers =
        check_scheme_headers(request, window_label ? WebViewKnown::yes : WebViewKnown::no);
    if (auto* refused = std::get_if<SchemeResponse>(&headers)) {
        if (refusals_logged())
            log_refusal("form", command_from_uri(request.uri),
                        find_header(request.headers, "Origin").value_or("no Origin"),
                        text_of(*refused));
        respond(std::move(*refused));
        return;
    }
    auto& checked = std::get<CheckedHeaders>(headers);
    // The key is compared before the body is read, so that a request without the right key
    // costs no copy and no parse; it is dropped as every path drops it.
    if (!keys_match(checked.key, m_host->invoke_key())) {
        if (refusals_logged())
            log_refusal("key", checked.cmd, checked.origin.origin());
        return;
    }

    std::optional<Bytes> read;
    if (request.body_source)
        read = request.body_source(kMaxRequestBytes);
    if (request.body_source && !read) {
        if (refusals_logged())
            log_refusal("bound", checked.cmd, checked.origin.origin(), too_large_text());
        respond(refusal(too_large_text()));
        return;
    }
    auto body = read_call_body(checked.content_type, read ? *read : request.body);
    if (auto* refused = std::get_if<SchemeResponse>(&body)) {
        if (refusals_logged()) {
            const bool bound = text_of(*refused) == too_large_text();
            log_refusal(bound ? "bound" : "form", checked.cmd, checked.origin.origin(),
                        text_of(*refused));
        }
        respond(std::move(*refused));
        return;
    }

    Resolver resolver([respond = std::move(respond)](CallResult result) {
        on_main([respond, response = scheme_answer(std::move(result))]() mutable {
            respond(std::move(response));
        });
    });
    route(
        to_bridge_request(std::move(checked), std::get<CallBody>(std::move(body)),
                          std::move(request.headers)),
        std::string(*webview_label), std::move(*window_label), std::move(resolver));
}

void Bridge::handle_script_message(std::string_view webview_label, std::string_view document_url,
                                   std::string_view text, ScriptRunner run) {
    std::optional<std::string> window_label = m_host->window_label_of(webview_label);
    if (!window_label)
        return;

    // The key leads the message and is compared before anything of it is parsed: a message
    // without the right key costs no more than reading the key, and gets nothing back, as
    // every path drops a wrong key.
    if (!leads_with_invoke_key(text)) {
        if (refusals_logged())
            log_refusal("key", "(unread)", origin_of(document_url));
        return;
    }

    Result<FallbackMessage> message = parse_fallback_message(text);
    if (!message) {
        const std::string reason = without_key(message.error().message, m_host->invoke_key());
        if (refusals_logged())
            log_refusal("form", "(unread)", origin_of(document_url), reason);
        run(console_error_script(reason));
        return;
    }
    if (!keys_match(message->key, m_host->invoke_key())) {
        if (refusals_logged())
            log_refusal("key", message->cmd, origin_of(document_url));
        return;
    }

    // The message is judged by the document that sent it, as the bridge's own script world
    // read its URL; a document without one matches no grant.
    Result<url::Url> origin = url::Url::parse(document_url);
    if (!origin)
        origin = url::Url::parse("about:blank");
    if (!origin) {
        if (refusals_logged())
            log_refusal("origin", message->cmd, "a document without a URL");
        return;
    }

    FallbackCall call{message->cmd, message->callback, message->error,
                      message->custom_protocol_blocked, std::string(webview_label)};
    Resolver resolver(
        [call = std::move(call), queue = m_queue, run = std::move(run)](CallResult result) {
            on_main([run, script = fallback_answer_script(call, std::move(result), *queue)]() {
                run(script);
            });
        });
    BridgeRequest request{
        .cmd = std::move(message->cmd),
        .callback = message->callback,
        .error = message->error,
        .origin = std::move(*origin),
        .body = std::move(message->payload),
        .headers = std::move(message->headers),
        .key = std::move(message->key),
    };
    route(std::move(request), std::string(webview_label), std::move(*window_label),
          std::move(resolver));
}

bool Bridge::leads_with_invoke_key(std::string_view text) const {
    std::optional<std::string_view> key = leading_invoke_key(text);
    return key && keys_match(*key, m_host->invoke_key());
}

void Bridge::route(BridgeRequest request, std::string webview_label, std::string window_label,
                   Resolver resolver) {
    // Both paths have dropped a wrong key before this: no command runs, the resolver goes
    // unanswered, and neither key is written anywhere. Checked once more here so that no
    // path can reach a command without it.
    if (!keys_match(request.key, m_host->invoke_key()))
        return;

    const bool is_plugin = request.cmd.starts_with(kPluginPrefix);
    const acl::PageOrigin origin = classify_origin(request.origin, m_local);
    GrantAnswer grants = m_host->find_grants(request.cmd, window_label, webview_label, origin);
    const bool check_skipped = !is_plugin && origin.is_local() && !grants.checks_app_commands;
    if (!check_skipped && !grants.grants && request.cmd != names::channel_fetch_command) {
        if (refusals_logged())
            log_refusal("grant", request.cmd, request.origin.origin(),
                        "no grant for this window and origin");
        resolver.reject_text(braces("Command ", request.cmd, " not allowed by ACL"));
        return;
    }

    // Handlers get the request's headers without the key: it has done its work, and what a
    // handler never holds it cannot write anywhere.
    std::erase_if(request.headers, [](const auto& header) {
        return same_header_name(header.first, names::key_header);
    });

    Invocation call{
        .command = request.cmd,
        .body = std::move(request.body),
        .webview_label = std::move(webview_label),
        .window_label = std::move(window_label),
        .headers = std::move(request.headers),
        .grants = grants.grants ? std::move(*grants.grants) : std::vector<acl::CommandGrant>{},
        .resolver = resolver,
    };

    if (!is_plugin) {
        if (!m_host->dispatch_app_command(call) && !resolver.answered()) {
            resolver.reject_text(braces("Command ", request.cmd, " not found"));
        }
        return;
    }

    std::string_view rest = std::string_view(request.cmd).substr(kPluginPrefix.size());
    std::size_t bar = rest.find('|');
    std::string_view service = rest.substr(0, bar);
    std::string_view command;
    if (bar != std::string_view::npos) {
        command = rest.substr(bar + 1);
        command = command.substr(0, command.find('|'));
    }
    call.command = std::string(command);

    if (service == names::channel_service) {
        if (request.cmd == names::channel_fetch_command) {
            fetch_from_channel(call.headers, call.webview_label, resolver);
        } else {
            resolver.reject_text(braces("Command ", call.command, " not found"));
        }
        return;
    }

    switch (m_host->dispatch_service_command(service, call)) {
        case ServiceDispatch::not_found:
            resolver.reject_text(braces("plugin ", service, " not found"));
            break;
        case ServiceDispatch::not_handled:
            if (!resolver.answered()) {
                resolver.reject_text(braces("Command ", call.command, " not found"));
            }
            break;
        case ServiceDispatch::handled:
            break;
    }
}

void Bridge::fetch_from_channel(const Headers& headers, std::string_view webview_label,
                                Resolver& resolver) {
    std::optional<std::string_view> id_text = find_header(headers, names::channel_id_header);
    if (!id_text) {
        resolver.reject_text("missing channel id header");
        return;
    }
    std::optional<CallResult> answer;
    if (std::optional<std::uint64_t> id = parse_u64_decimal(*id_text)) {
        answer = m_queue->take(webview_label, *id);
    }
    if (!answer) {
        resolver.reject_text("data not found");
        return;
    }
    resolver.answer(std::move(*answer));
}

SchemeResponse Bridge::serve_local_content(std::string_view uri) {
    std::string path = local_file_path(uri);
    std::optional<Bytes> file = m_host->local_file(path);
    if (!file) {
        constexpr std::string_view text = "not found";
        return SchemeResponse{404, "text/plain", {}, Bytes(text.begin(), text.end())};
    }
    return SchemeResponse{200, std::string(content_type_for(path)), {}, std::move(*file)};
}

}  // namespace platform::bridge
