#include "bridge/webkit_glue.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "base/gerror.hpp"
#include "base/gobject_ptr.hpp"
#include "base/main_thread.hpp"
#include "bridge/names.hpp"

namespace platform::bridge {

namespace {

constexpr const char* kLabelKey = "platform-bridge-webview-label";
constexpr const char* kSchemesKey = "platform-bridge-schemes";

void finish(WebKitURISchemeRequest* request, SchemeResponse answer);

// Ends a request that gets no answer, so that the engine frees it and its body. The page
// sees the engine's own "Load failed", as for any request that fails on its way; no text of
// the bridge, nothing about the key.
void finish_unanswered(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
                                        "the request was not answered");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// One request of the engine waiting for its answer. The engine's objects may only be touched
// on the main thread, so a holder released elsewhere hands its reference back there. A
// request released without an answer (a call dropped for its key) is finished then: the
// engine keeps a request and its body until it is finished, however long the page waits.
class PendingRequest {
public:
    explicit PendingRequest(WebKitURISchemeRequest* request)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~PendingRequest() {
        WebKitURISchemeRequest* request = std::exchange(m_request, nullptr);
        const bool answered = m_answered;
        auto release = [request, answered] {
            if (!answered)
                finish_unanswered(request);
            g_object_unref(request);
        };
        if (on_main_thread()) {
            release();
        } else {
            post_to_main(std::move(release));
        }
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Main thread.
    void answer(SchemeResponse response) {
        m_answered = true;
        finish(m_request, std::move(response));
    }

private:
    WebKitURISchemeRequest* m_request;
    bool m_answered = false;
};

// A web view that may be gone by the time an answer arrives from a worker.
class WeakWebView {
public:
    explicit WeakWebView(WebKitWebView* view) { g_weak_ref_init(&m_ref, view); }
    ~WeakWebView() { g_weak_ref_clear(&m_ref); }
    WeakWebView(const WeakWebView&) = delete;
    WeakWebView& operator=(const WeakWebView&) = delete;

    // A strong reference for the caller, or null.
    WebKitWebView* take() { return static_cast<WebKitWebView*>(g_weak_ref_get(&m_ref)); }

private:
    GWeakRef m_ref;
};

Headers read_headers(SoupMessageHeaders* soup_headers) {
    Headers headers;
    if (!soup_headers)
        return headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        headers.emplace_back(name, value ? value : "");
    }
    return headers;
}

// The engine hands fetch bodies over as a stream of bytes it already holds in memory. Reads
// at most `limit` bytes; none when the body holds more.
std::optional<Bytes> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
    Bytes body;
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream)
        return body;
    std::uint8_t chunk[16384];
    bool within = true;
    for (;;) {
        gssize read = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
        if (read <= 0)
            break;
        if (body.size() + static_cast<std::size_t>(read) > limit) {
            within = false;
            break;
        }
        body.insert(body.end(), chunk, chunk + read);
    }
    if (!within)
        return std::nullopt;
    return body;
}

// The request without its body, which the bridge reads through body_source only once the
// key has matched.
SchemeRequest read_request(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    return SchemeRequest{
        .method = method ? method : "GET",
        .uri = uri ? uri : "",
        .headers = read_headers(webkit_uri_scheme_request_get_http_headers(request)),
        .body = {},
        .body_source = [request](std::size_t limit) { return read_body(request, limit); },
    };
}

void finish(WebKitURISchemeRequest* request, SchemeResponse answer) {
    auto* held = new Bytes(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer data) { delete static_cast<Bytes*>(data); }, held);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    auto owned_response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
    WebKitURISchemeResponse* response = owned_response.get();
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    if (!answer.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The engine takes the content type for the resource but shows the page no Content-Type
    // header unless the headers carry one too; the page's send function reads that header.
    if (!answer.content_type.empty()) {
        soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    }
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_bytes_unref(bytes);
}

std::shared_ptr<Bridge>& bridge_of(gpointer data) {
    return *static_cast<std::shared_ptr<Bridge>*>(data);
}

void destroy_bridge_ref(gpointer data) {
    delete static_cast<std::shared_ptr<Bridge>*>(data);
}

void on_private_scheme(WebKitURISchemeRequest* request, gpointer data) {
    std::shared_ptr<Bridge>& bridge = bridge_of(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::optional<std::string> label = view ? bridged_webview_label(view) : std::nullopt;
    auto pending = std::make_shared<PendingRequest>(request);
    bridge->handle_scheme_request(
        read_request(request), label ? std::optional<std::string_view>(*label) : std::nullopt,
        [pending](SchemeResponse answer) { pending->answer(std::move(answer)); });
}

void on_local_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    finish(request, bridge_of(data)->serve_local_content(uri ? uri : ""));
}

// The web view as the fallback path sees it: the view itself, and how many page loads it has
// committed, so that an answer can tell whether the page that asked is still there.
struct ViewLoads {
    explicit ViewLoads(WebKitWebView* webview) : view(webview) {}
    WeakWebView view;
    std::uint64_t committed = 0;
};

struct MessageContext {
    std::shared_ptr<Bridge> bridge;
    std::shared_ptr<ViewLoads> loads;
    std::string label;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED)
        ++(*static_cast<std::shared_ptr<ViewLoads>*>(data))->committed;
}

// A text member of what the relay posted, converted; none when it is missing or no text.
std::optional<std::string> posted_text(JSCValue* posted, const char* name) {
    if (!jsc_value_is_object(posted))
        return std::nullopt;
    auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(posted, name));
    if (!member)
        return std::nullopt;
    std::optional<std::string> text;
    if (jsc_value_is_string(member.get())) {
        char* converted = jsc_value_to_string(member.get());
        if (converted)
            text = converted;
        g_free(converted);
    }
    return text;
}

// What the relay of the bridge's own script world posts: { url, head, message }, the URL of
// the document that sent the message as that world reads it, the message's first characters
// and the whole message, a text within the bound. The head is read first: a message that does
// not lead with the right key costs no more than that. Anything else is not the relay's doing
// and is dropped.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* context = static_cast<MessageContext*>(data);
    JSCValue* posted = webkit_javascript_result_get_js_value(result);
    std::optional<std::string> head = posted_text(posted, "head");
    // The relay's head is at most three bytes a character.
    if (!head || head->size() > 3 * names::message_head_length ||
        !context->bridge->leads_with_invoke_key(*head)) {
        return;
    }
    std::optional<std::string> document_url = posted_text(posted, "url");
    std::optional<std::string> message = posted_text(posted, "message");
    if (!document_url || !message || !message->starts_with(*head))
        return;

    // The answer belongs to the page load that asked; one that arrives after the main frame
    // committed another load is dropped, so that no later page receives it.
    const std::uint64_t asking_load = context->loads->committed;
    context->bridge->handle_script_message(
        context->label, *document_url, *message,
        [loads = context->loads, asking_load](std::string script) {
            if (loads->committed != asking_load)
                return;
            auto target = GObjectPtr<WebKitWebView>::adopt(loads->view.take());
            if (!target)
                return;
            webkit_web_view_evaluate_javascript(target.get(), script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
}

// A script at document start in the top frame, in the page's world or, given a name, in a
// script world of that name.
void add_script(WebKitUserContentManager* manager, std::string_view source,
                const char* world = nullptr) {
    const std::string text(source);
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace

Result<void> register_schemes(WebKitWebContext* context, std::shared_ptr<Bridge> bridge) {
    if (!context || !bridge)
        return fail("register_schemes needs a web context and a bridge");
    if (g_object_get_data(G_OBJECT(context), kSchemesKey)) {
        return fail("the bridge's schemes are already registered on this web context");
    }
    g_object_set_data(G_OBJECT(context), kSchemesKey, GINT_TO_POINTER(1));

    const std::string private_scheme(names::private_scheme);
    const std::string local_scheme(names::local_scheme);
    webkit_web_context_register_uri_scheme(context, private_scheme.c_str(), on_private_scheme,
                                           new std::shared_ptr<Bridge>(bridge), destroy_bridge_ref);
    webkit_web_context_register_uri_scheme(context, local_scheme.c_str(), on_local_scheme,
                                           new std::shared_ptr<Bridge>(bridge), destroy_bridge_ref);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const std::string& scheme : {private_scheme, local_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    return {};
}

Result<void> attach_to_webview(WebKitWebView* webview, const WebViewBridging& bridging,
                               std::shared_ptr<Bridge> bridge) {
    if (!webview || !bridge)
        return fail("attach_to_webview needs a web view and a bridge");
    if (g_object_get_data(G_OBJECT(webview), kLabelKey)) {
        return fail("the bridge is already attached to the web view " + bridging.labels.webview);
    }
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview);
    const std::string handler(names::message_handler);
    const std::string world(names::script_world);

    // Connected before the handler is registered, so that no message can slip past.
    auto loads = std::make_shared<ViewLoads>(webview);
    auto* context = new MessageContext{bridge, loads, bridging.labels.webview};
    const std::string signal = "script-message-received::" + handler;
    gulong connection = g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_script_message), context,
        [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); },
        GConnectFlags(0));
    // The handler exists only in the bridge's own script world, which page code cannot enter
    // and whose relay script runs in the top frame alone: no sub-frame, of whatever origin or
    // sandbox, can post a message that the shell would take for the page's.
    if (!webkit_user_content_manager_register_script_message_handler_in_world(
            manager, handler.c_str(), world.c_str())) {
        g_signal_handler_disconnect(manager, connection);
        return fail("the web view " + bridging.labels.webview +
                    " shares its user content manager with another bridged web view");
    }

    g_signal_connect_data(
        webview, "load-changed", G_CALLBACK(on_load_changed),
        new std::shared_ptr<ViewLoads>(std::move(loads)),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ViewLoads>*>(data); },
        GConnectFlags(0));

    g_object_set_data_full(G_OBJECT(webview), kLabelKey, g_strdup(bridging.labels.webview.c_str()),
                           g_free);
    add_script(manager, message_relay_script(), world.c_str());
    for (const std::string& script :
         bridge_scripts(bridging.labels, bridging.command_script, bridging.freeze)) {
        add_script(manager, script);
    }
    for (const std::string& script : bridging.service_scripts)
        add_script(manager, script);
    return {};
}

std::optional<std::string> bridged_webview_label(WebKitWebView* webview) {
    if (!webview)
        return std::nullopt;
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(webview), kLabelKey));
    if (!label)
        return std::nullopt;
    return std::string(label);
}

}  // namespace platform::bridge
