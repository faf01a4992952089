/*
 * Creates one GTK toplevel window holding one WebKit web view, set up from the builder's chained
 * setters, which only record values until build(). build() checks that the label is free and asks
 * the host for the web context and per-window needs. It then fills a WindowImpl, builds the
 * widgets, attaches the script bridge and connects the signals. Finally it registers the window
 * with the host, and only then loads the URL and shows the window.
 */
#include "ui/webview_window_builder.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/gobject_ptr.hpp"
#include "bridge/webkit_glue.hpp"
#include "ui/web_context.hpp"
#include "ui/webview_signals.hpp"
#include "ui/window_impl.hpp"

namespace platform {

WebViewWindowBuilder::WebViewWindowBuilder(UiApp app, std::string label, url::Url url)
    : m_app(std::move(app)), m_label(std::move(label)), m_url(std::move(url)) {}

WebViewWindowBuilder& WebViewWindowBuilder::title(std::string title) {
    m_title = std::move(title);
    return *this;
}

WebViewWindowBuilder& WebViewWindowBuilder::inner_size(double width, double height) {
    m_width = width;
    m_height = height;
    return *this;
}

WebViewWindowBuilder& WebViewWindowBuilder::min_inner_size(double width, double height) {
    m_min_size = std::make_pair(width, height);
    return *this;
}

WebViewWindowBuilder& WebViewWindowBuilder::visible(Visibility visibility) {
    m_visibility = visibility;
    return *this;
}

WebViewWindowBuilder& WebViewWindowBuilder::background_throttling(BackgroundThrottling) {
    return *this;
}

WebViewWindowBuilder& WebViewWindowBuilder::policies(WebViewPolicies policies) {
    m_policies = std::move(policies);
    return *this;
}

namespace {

void apply_window_icon(GtkWindow* window, const WindowIcon* icon) {
    if (!icon)
        return;
    // The pixel span must hold width × height × 4 bytes, so a 32×32 icon needs 4096. A shorter
    // span leaves the window without an icon rather than letting GdkPixbuf read past its end.
    if (icon->rgba.size() < std::size_t(icon->width) * icon->height * 4)
        return;
    // The pixels are static data of the program, so the pixbuf only borrows them.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                 int(icon->height), int(icon->width * 4), nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

Result<Window> WebViewWindowBuilder::build() && {
    UiHost& host = m_app.host();
    // A duplicate label fails before any widget or host state exists, so nothing needs undoing.
    if (host.find_window(m_label))
        return fail("a window labelled `" + m_label + "` already exists");
    WebKitWebContext* context = TRY(host.web_context());
    NewWindowNeeds needs = host.new_window_needs();

    auto impl = std::make_shared<WindowImpl>();
    impl->label = m_label;
    impl->host = m_app.shared_host();
    impl->policies = std::move(m_policies);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl->window = GTK_WINDOW(window);
    gtk_window_set_title(impl->window, m_title.c_str());
    // The double sizes are truncated to int, so 800.7 logical pixels becomes 800.
    gtk_window_set_default_size(impl->window, int(m_width), int(m_height));
    if (m_min_size) {
        GdkGeometry hints{};
        hints.min_width = int(m_min_size->first);
        hints.min_height = int(m_min_size->second);
        // Only GDK_HINT_MIN_SIZE is passed, so the other zeroed fields of `hints` are ignored.
        gtk_window_set_geometry_hints(impl->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    apply_window_icon(impl->window, needs.icon);
    if (needs.gtk_application)
        gtk_window_set_application(impl->window, needs.gtk_application);

    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content.get(), nullptr));
    impl->web_view = WEBKIT_WEB_VIEW(view);
    if (needs.mock_capture_devices) {
        webkit_settings_set_enable_mock_capture_devices(
            webkit_web_view_get_settings(impl->web_view), TRUE);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);

    bridge::WebViewBridging bridging{{m_label, m_label},
                                     std::move(needs.command_script),
                                     std::move(needs.page_scripts),
                                     needs.freeze};
    // If the bridge cannot be attached, destroying the toplevel takes its child web view with it.
    // The window was neither connected nor registered yet, so the error leaves nothing behind in
    // the host.
    if (auto attached = bridge::attach_to_webview(impl->web_view, bridging, needs.bridge);
        !attached) {
        gtk_widget_destroy(window);
        return std::unexpected(attached.error());
    }
    // Signals are connected before the first load, so the first navigation already passes through
    // the window's policies and its finished load reaches the host.
    connect_window_signals(impl);

    Window handle(impl);
    host.add_window(handle);

    // The application sees the window before it is shown, so a restored geometry is in place
    // when it first appears.
    host.window_created(handle);

    // The load starts only after the host knows the window; with Visibility::hidden the page loads
    // without appearing until show() is called.
    webkit_web_view_load_uri(impl->web_view, m_url.href().c_str());
    if (m_visibility == Visibility::shown)
        gtk_widget_show(window);
    return handle;
}

}  // namespace platform
