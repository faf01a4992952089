#include "bridge/webkit_glue.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "base/gerror.hpp"
#include "base/main_thread.hpp"
#include "bridge/names.hpp"

namespace platform::bridge {

namespace {

constexpr const char* kLabelKey = "platform-bridge-webview-label";
constexpr const char* kSchemesKey = "platform-bridge-schemes";

// One request of the engine waiting for its answer. The engine's objects may only be touched
// on the main thread, so a holder released elsewhere hands its reference back there.
class PendingRequest {
public:
    explicit PendingRequest(WebKitURISchemeRequest* request)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~PendingRequest() {
        WebKitURISchemeRequest* request = std::exchange(m_request, nullptr);
        if (on_main_thread()) {
            g_object_unref(request);
        } else {
            post_to_main([request] { g_object_unref(request); });
        }
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    WebKitURISchemeRequest* get() const { return m_request; }

private:
    WebKitURISchemeRequest* m_request;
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

// The engine hands fetch bodies over as a stream of bytes it already holds in memory.
Bytes read_body(WebKitURISchemeRequest* request) {
    Bytes body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return body;
    std::uint8_t chunk[16384];
    for (;;) {
        gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (read <= 0)
            break;
        body.insert(body.end(), chunk, chunk + read);
    }
    g_object_unref(stream);
    return body;
}

SchemeRequest read_request(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    return SchemeRequest{
        .method = method ? method : "GET",
        .uri = uri ? uri : "",
        .headers = read_headers(webkit_uri_scheme_request_get_http_headers(request)),
        .body = read_body(request),
    };
}

void finish(WebKitURISchemeRequest* request, SchemeResponse answer) {
    auto* held = new Bytes(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), [](gpointer data) { delete static_cast<Bytes*>(data); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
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
    g_object_unref(response);
    g_object_unref(stream);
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
        [pending](SchemeResponse answer) { finish(pending->get(), std::move(answer)); });
}

void on_local_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    finish(request, bridge_of(data)->serve_local_content(uri ? uri : ""));
}

struct MessageContext {
    std::shared_ptr<Bridge> bridge;
    std::shared_ptr<WeakWebView> view;
    std::string label;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* context = static_cast<MessageContext*>(data);
    WebKitWebView* view = context->view->take();
    if (!view)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    std::string current_url = uri ? uri : "";
    g_object_unref(view);

    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string message = text ? text : "";
    g_free(text);

    context->bridge->handle_script_message(
        context->label, current_url, message, [weak = context->view](std::string script) {
            WebKitWebView* target = weak->take();
            if (!target)
                return;
            webkit_web_view_evaluate_javascript(target, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            g_object_unref(target);
        });
}

void add_script(WebKitUserContentManager* manager, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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

    // Connected before the handler is registered, so that no message can slip past.
    auto* context =
        new MessageContext{bridge, std::make_shared<WeakWebView>(webview), bridging.labels.webview};
    const std::string signal = "script-message-received::" + handler;
    gulong connection = g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_script_message), context,
        [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); },
        GConnectFlags(0));
    if (!webkit_user_content_manager_register_script_message_handler(manager, handler.c_str())) {
        g_signal_handler_disconnect(manager, connection);
        return fail("the web view " + bridging.labels.webview +
                    " shares its user content manager with another bridged web view");
    }

    g_object_set_data_full(G_OBJECT(webview), kLabelKey, g_strdup(bridging.labels.webview.c_str()),
                           g_free);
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
