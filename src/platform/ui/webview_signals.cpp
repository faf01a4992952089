/*
 * Ties a web-view window's GTK and WebKit signals to the window's policies and the application's
 * host. connect_window_signals gives each handler its own weak reference to the WindowImpl. Each
 * handler resolves that reference to the window and its host and does nothing once either is gone.
 * Window events go to host->window_event. Navigations pass the window's on_navigation listener,
 * then host->navigation_allowed, and are remembered so that a download they turn into is judged by
 * the same requester. Each load commit stores the committed URL on the view, and committed_page
 * reads it back for navigations, new-window requests and permission requests.
 */
#include "ui/webview_signals.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ui/ui_host.hpp"
#include "ui/window_impl.hpp"

namespace platform {
namespace {

using WeakWindow = std::weak_ptr<WindowImpl>;

// Holds strong references to the window and its host while a handler runs, so neither can go away
// mid-call; it converts to false when either is already gone.
struct Target {
    std::shared_ptr<WindowImpl> impl;
    std::shared_ptr<UiHost> host;
    explicit operator bool() const { return impl && host; }
};

// The window is locked first, and its host only through it, so a window that outlived its host
// still resolves to an empty target.
Target resolve(gpointer data) {
    auto impl = static_cast<WeakWindow*>(data)->lock();
    if (!impl)
        return {};
    return {impl, impl->host.lock()};
}

// Each connection owns a fresh heap WeakWindow, which GLib deletes when the handler is
// disconnected or the instance is finalized. G_CALLBACK drops the type, so each handler's
// parameters must match its signal exactly.
template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<WindowImpl>& impl) {
    g_signal_connect_data(
        instance, signal, G_CALLBACK(handler), new WeakWindow(impl),
        [](gpointer data, GClosure*) { delete static_cast<WeakWindow*>(data); }, GConnectFlags(0));
}

// Delivers one window event to the application.
void deliver(const Target& target, const WindowEvent& event) {
    Window window(target.impl);
    target.host->window_event(window, event);
}

// The event carries a callback that the application may call to keep the window open; returning
// TRUE stops GTK from going on to destroy it.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    Target target = resolve(data);
    if (!target)
        return FALSE;
    bool prevented = false;
    WindowEvent event{
        WindowEvent::Kind::close_requested, {}, {}, [&prevented] { prevented = true; }};
    deliver(target, event);
    return prevented ? TRUE : FALSE;
}

gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    Target target = resolve(data);
    if (!target)
        return FALSE;
    // GTK reports logical pixels, and events carry physical ones: at scale 2, a window at 10,20
    // sized 800x600 is reported at 20,40 with size 1600x1200. A scale below 1 is treated as 1.
    int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    // Configure events also arrive when nothing moved, so only a real change of position or size
    // is delivered, each as its own event.
    if (target.impl->last_position != std::make_pair(x, y)) {
        target.impl->last_position = std::make_pair(x, y);
        deliver(target, {WindowEvent::Kind::moved, {x * scale, y * scale}, {}, {}});
    }
    if (target.impl->last_size != std::make_pair(width, height)) {
        target.impl->last_size = std::make_pair(width, height);
        deliver(target, {WindowEvent::Kind::resized,
                         {},
                         {std::uint32_t(width * scale), std::uint32_t(height * scale)},
                         {}});
    }
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    if (Target target = resolve(data))
        deliver(target, {WindowEvent::Kind::focused, {}, {}, {}});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    if (Target target = resolve(data))
        deliver(target, {WindowEvent::Kind::unfocused, {}, {}, {}});
    return FALSE;
}

// The destroyed event goes out while the widget pointers are still set. They are cleared before
// window_gone, so that nothing is reached through them afterwards.
void on_destroy(GtkWidget*, gpointer data) {
    Target target = resolve(data);
    if (!target)
        return;
    deliver(target, {WindowEvent::Kind::destroyed, {}, {}, {}});
    target.impl->window = nullptr;
    target.impl->web_view = nullptr;
    target.host->window_gone(Window(target.impl));
}

// The URL the view's main frame last committed, kept on the view. Unlike the view's "uri",
// which moves as soon as a navigation starts, it names the document that is actually shown.
constexpr const char* kCommittedUrlKey = "brivan-committed-url";

// The claim holds only a weak reference, so it can outlive the window and then returns false. The
// first claim after a press returns true, and every later one returns false until the next press.
std::function<bool()> input_claim(const std::shared_ptr<WindowImpl>& impl) {
    return [window = WeakWindow(impl)] {
        auto alive = window.lock();
        if (!alive || !alive->unclaimed_input)
            return false;
        alive->unclaimed_input = false;
        return true;
    };
}

NavigationRequester requester_of(WebKitNavigationAction* action,
                                 const std::shared_ptr<WindowImpl>& impl) {
    return {webkit_navigation_action_is_user_gesture(action) != FALSE,
            committed_page(impl->web_view), input_claim(impl)};
}

// A press comes from the user alone: a page's script makes none.
gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
    if (Target target = resolve(data))
        target.impl->unclaimed_input = true;
    return FALSE;
}

// Only navigation actions are judged; returning FALSE leaves responses and new-window decisions to
// the engine's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    Target target = resolve(data);
    if (!target)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A URI that does not parse proceeds without anyone being asked.
    auto parsed = url::Url::parse(uri ? uri : "");
    if (!parsed)
        return FALSE;

    // The window's own listener is asked first; the host is asked only if the listener lets the
    // navigation go on, and a refusal from either ignores it.
    NavigationRequester requester = requester_of(action, target.impl);
    if (target.impl->policies.on_navigation &&
        !target.impl->policies.on_navigation(*parsed, requester)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    Window window(target.impl);
    if (!target.host->navigation_allowed(window, *parsed)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The engine turns a navigation into a download (a link's download attribute, an
    // attachment) only once it goes on; that download is then judged by this requester.
    target.impl->recent_navigations.remember(uri, std::move(requester));
    webkit_policy_decision_use(decision);
    return TRUE;
}

// The engine's context menu downloads what it points at without a navigation. Its items are
// the user's own choice, so what the menu points at counts as asked for by the user.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu*, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
    Target target = resolve(data);
    if (!target || !hit)
        return FALSE;
    // Link, image and media URIs are each remembered separately as user-gesture requests, with the
    // page the view shows now.
    for (const char* uri :
         {webkit_hit_test_result_get_link_uri(hit), webkit_hit_test_result_get_image_uri(hit),
          webkit_hit_test_result_get_media_uri(hit)}) {
        if (uri)
            target.impl->recent_navigations.remember(
                uri, {true, committed_page(view), input_claim(target.impl)});
    }
    return FALSE;
}

// Only a plain left click on a link counts: for example, a middle click (button 2) or an Alt+click
// gives other.
NewWindowCause cause_of(WebKitNavigationAction* action) {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return NewWindowCause::other;
    if (webkit_navigation_action_get_mouse_button(action) != 1)
        return NewWindowCause::other;
    if (webkit_navigation_action_get_modifiers(action) & (GDK_MOD1_MASK | GDK_META_MASK))
        return NewWindowCause::other;
    return NewWindowCause::link_click;
}

// Returns null in every case, so the engine never opens a view; a missing listener or an
// unparsable URI ends the request before anyone is told.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    Target target = resolve(data);
    if (!target || !target.impl->policies.on_new_window)
        return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto parsed = url::Url::parse(uri ? uri : "");
    if (!parsed)
        return nullptr;
    NewWindowFeatures features;
    features.cause = cause_of(action);
    features.opener_page = committed_page(target.impl->web_view);
    features.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    features.claim_input = input_claim(target.impl);
    // Only width and height are copied, and only when positive; x and y stay empty.
    if (WebKitWindowProperties* properties =
            webkit_web_view_get_window_properties(target.impl->web_view)) {
        GdkRectangle geometry;
        webkit_window_properties_get_geometry(properties, &geometry);
        if (geometry.width > 0)
            features.width = geometry.width;
        if (geometry.height > 0)
            features.height = geometry.height;
    }
    // The one answer is no_window (ui/webview_policies.hpp): the engine gets no view.
    target.impl->policies.on_new_window(std::move(*parsed), features);
    return nullptr;
}

// Every permission is judged against the committed page, not the URL of a navigation under way.
PermissionAnswer ask(const Target& target, PermissionRequestKind kind) {
    return target.impl->policies.on_permission_request(committed_page(target.impl->web_view), kind);
}

// TRUE tells the engine the request is settled; pass_on returns FALSE, so the engine's default
// handling decides.
gboolean answer(WebKitPermissionRequest* request, PermissionAnswer reply) {
    switch (reply) {
        case PermissionAnswer::permit:
            webkit_permission_request_allow(request);
            return TRUE;
        case PermissionAnswer::forbid:
            webkit_permission_request_deny(request);
            return TRUE;
        case PermissionAnswer::pass_on:
            break;
    }
    return FALSE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    Target target = resolve(data);
    if (!target || !target.impl->policies.on_permission_request)
        return FALSE;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        bool audio = webkit_user_media_permission_is_for_audio_device(media);
        bool video = webkit_user_media_permission_is_for_video_device(media);
        // A request for both devices asks about audio first. A forbid ends it, and so does a
        // request for audio alone; otherwise the video answer alone decides. For example, audio
        // permit with video forbid is denied, and audio pass_on with video permit is allowed.
        if (audio) {
            PermissionAnswer first = ask(target, PermissionRequestKind::audio_capture);
            if (first == PermissionAnswer::forbid || !video)
                return answer(request, first);
            return answer(request, ask(target, PermissionRequestKind::video_capture));
        }
        if (video)
            return answer(request, ask(target, PermissionRequestKind::video_capture));
        // A media request that names neither device is asked as other_capture.
        return answer(request, ask(target, PermissionRequestKind::other_capture));
    }
    // Kinds not recognised below are asked as other_request.
    PermissionRequestKind kind = PermissionRequestKind::other_request;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        kind = PermissionRequestKind::geolocation_request;
    else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        kind = PermissionRequestKind::notification_request;
    else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
        kind = PermissionRequestKind::pointer_lock_request;
    return answer(request, ask(target, kind));
}

// The view's URI moves as soon as a navigation starts. It is copied under url_mutex, so any reader
// that takes the same lock sees a whole string; an empty string stands for no URI.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    Target target = resolve(data);
    if (!target)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    std::lock_guard lock(target.impl->url_mutex);
    target.impl->current_url = uri ? uri : "";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Stored before the window is resolved, so committed_page stays right even when the window or
    // host is gone. g_free releases the previous string when a new commit replaces it, and the
    // last one when the view is finalized.
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        g_object_set_data_full(G_OBJECT(view), kCommittedUrlKey, g_strdup(uri ? uri : ""), g_free);
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    Target target = resolve(data);
    if (!target)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    auto parsed = url::Url::parse(uri ? uri : "");
    // A finished load whose URI does not parse is not reported to the host.
    if (!parsed)
        return;
    Window window(target.impl);
    target.host->page_loaded(window, *parsed);
}

// Network errors as the engine and its network library report them. A cancelled load is one
// that another navigation replaced, not a missing network.
LoadFailure classify(const GError* error) {
    // For example, a refused connection in the WebKit network domain counts as network, while a
    // cancelled load, in that domain or in GIO's, counts as other, since another navigation
    // replaced it. A missing error also counts as other.
    if (!error)
        return LoadFailure::other;
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? LoadFailure::other
                                                             : LoadFailure::network;
    if (error->domain == G_IO_ERROR)
        return error->code == G_IO_ERROR_CANCELLED ? LoadFailure::other : LoadFailure::network;
    if (error->domain == G_RESOLVER_ERROR)
        return LoadFailure::network;
    return LoadFailure::other;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
    Target target = resolve(data);
    if (target && target.impl->policies.on_load_failed)
        target.impl->policies.on_load_failed(failing_uri ? failing_uri : "", classify(error));
    // The engine's own error page stays the answer.
    return FALSE;
}

}  // namespace

// None before the first commit. None as well when the stored string does not parse, as with the
// empty string stored for a commit that had no URI.
std::optional<url::Url> committed_page(WebKitWebView* view) {
    const char* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kCommittedUrlKey));
    if (!uri)
        return std::nullopt;
    auto parsed = url::Url::parse(uri);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

// Both the window and the web view must already exist. Button and key presses share one handler,
// since either one marks a fresh input from the user.
void connect_window_signals(const std::shared_ptr<WindowImpl>& window) {
    connect(window->window, "delete-event", on_delete_event, window);
    connect(window->window, "configure-event", on_configure_event, window);
    connect(window->window, "focus-in-event", on_focus_in, window);
    connect(window->window, "focus-out-event", on_focus_out, window);
    connect(window->window, "destroy", on_destroy, window);
    connect(window->web_view, "decide-policy", on_decide_policy, window);
    connect(window->web_view, "create", on_create, window);
    connect(window->web_view, "context-menu", on_context_menu, window);
    connect(window->web_view, "button-press-event", on_user_input, window);
    connect(window->web_view, "key-press-event", on_user_input, window);
    connect(window->web_view, "permission-request", on_permission_request, window);
    connect(window->web_view, "notify::uri", on_uri_changed, window);
    connect(window->web_view, "load-changed", on_load_changed, window);
    connect(window->web_view, "load-failed", on_load_failed, window);
}

}  // namespace platform
