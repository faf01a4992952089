#include "ui/webview_window_builder.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_state.hpp"
#include "bridge/webkit_glue.hpp"
#include "ui/web_context.hpp"
#include "ui/webview_signals.hpp"
#include "ui/window_impl.hpp"

namespace platform {

WebViewWindowBuilder::WebViewWindowBuilder(App app, std::string label, url::Url url)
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

void apply_window_icon(GtkWindow* window, const AppContext& context) {
    if (!context.window_icon)
        return;
    const WindowIcon& icon = *context.window_icon;
    if (icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
        return;
    // The pixels are static data of the program, so the pixbuf only borrows them.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                 int(icon.height), int(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

}  // namespace

Result<Window> WebViewWindowBuilder::build() && {
    AppState& state = m_app.internals();
    {
        std::lock_guard lock(state.windows_mutex);
        if (state.windows.contains(m_label))
            return fail("a window labelled `" + m_label + "` already exists");
    }
    WebKitWebContext* context = TRY(shared_web_context(state));

    auto impl = std::make_shared<WindowImpl>();
    impl->label = m_label;
    impl->app = state.self;
    impl->policies = std::move(m_policies);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl->window = GTK_WINDOW(window);
    gtk_window_set_title(impl->window, m_title.c_str());
    gtk_window_set_default_size(impl->window, int(m_width), int(m_height));
    if (m_min_size) {
        GdkGeometry hints{};
        hints.min_width = int(m_min_size->first);
        hints.min_height = int(m_min_size->second);
        gtk_window_set_geometry_hints(impl->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    apply_window_icon(impl->window, state.context);
    if (state.gtk_application)
        gtk_window_set_application(impl->window, state.gtk_application);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    impl->web_view = WEBKIT_WEB_VIEW(view);
    if (state.mock_capture_devices) {
        webkit_settings_set_enable_mock_capture_devices(
            webkit_web_view_get_settings(impl->web_view), TRUE);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);

    bridge::WebViewBridging bridging{{m_label, m_label},
                                     state.command_script,
                                     state.service_scripts,
                                     state.context.config.freeze_prototype
                                         ? bridge::FreezePrototype::on
                                         : bridge::FreezePrototype::off};
    if (auto attached = bridge::attach_to_webview(impl->web_view, bridging, state.bridge);
        !attached) {
        gtk_widget_destroy(window);
        return std::unexpected(attached.error());
    }
    connect_window_signals(impl);

    {
        std::lock_guard lock(state.windows_mutex);
        state.windows.emplace(m_label, impl);
    }
    Window handle(impl);

    // The services see the window before it is shown, so a restored geometry is in place
    // when it first appears.
    {
        std::lock_guard lock(state.services_mutex);
        for (auto& service : state.services)
            service->on_window_created(m_app, handle);
    }

    webkit_web_view_load_uri(impl->web_view, m_url.href().c_str());
    if (m_visibility == Visibility::shown)
        gtk_widget_show(window);
    return handle;
}

}  // namespace platform
