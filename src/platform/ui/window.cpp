/*
 * Implements the thread-aware Window handle over a shared WindowImpl. Setters go through
 * on_main_or_post and getters through read_on_main. Both capture the shared_ptr, so the WindowImpl
 * lives until queued work has run, and both check for a null GTK window before touching it. Sizes
 * and positions move between the caller's physical pixels and GTK's logical ones by the widget's
 * integer scale factor. The badge, load and script calls post on their own and skip a missing web
 * view instead of failing.
 */
#include "ui/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>

#include "base/main_thread.hpp"
#include "ui/launcher_badge.hpp"
#include "ui/window_impl.hpp"

namespace platform {
namespace {

// Setters: at once on the main thread, else posted and carried out there in order.
template <typename F>
Result<void> on_main_or_post(const std::shared_ptr<WindowImpl>& impl, F&& operation) {
    // On the main thread a gone window is reported as an error. Posted work cannot report back, so
    // from another thread the call succeeds and the operation is silently dropped if the window is
    // gone by the time it runs.
    if (on_main_thread()) {
        if (!impl->window)
            return fail("the window is gone");
        operation(impl.get());
        return {};
    }
    post_to_main([impl, operation = std::forward<F>(operation)]() mutable {
        if (impl->window)
            operation(impl.get());
    });
    return {};
}

// Getters wait for the main thread's answer.
template <typename T, typename F>
Result<T> read_on_main(const std::shared_ptr<WindowImpl>& impl, F&& reader) {
    return call_on_main([impl, reader = std::forward<F>(reader)]() -> Result<T> {
        if (!impl->window)
            return fail("the window is gone");
        return reader(impl.get());
    });
}

// X11 takes no window side above 32767 pixels, and GDK holds its windows to that: a larger
// size (a saved one, say) is clamped there, never wrapped into a negative int.
constexpr std::uint32_t kMaxWindowSide = 32767;

// Clamps first, then divides by the scale, and never returns less than 1. For example, 40000 at
// scale 2 gives 32767 / 2 = 16383, and 1 at scale 2 gives 0, which is raised to 1.
int logical_side(std::uint32_t physical, int scale) {
    return std::max(1, static_cast<int>(std::min(physical, kMaxWindowSide)) / scale);
}

int scale_of(const WindowImpl* impl) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(impl->window));
    // A scale of zero or below is treated as 1, so the divisions in the setters never divide by
    // zero.
    return scale > 0 ? scale : 1;
}

GdkWindowState gdk_state(const WindowImpl* impl) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(impl->window));
    // Before the window is realized there is no GdkWindow, and the empty state makes is_minimized
    // and is_fullscreen answer false.
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState(0);
}

}  // namespace

const std::string& Window::label() const {
    return m_impl->label;
}

Result<void> Window::show() {
    return on_main_or_post(m_impl, [](WindowImpl* w) { gtk_widget_show(GTK_WIDGET(w->window)); });
}

Result<void> Window::hide() {
    return on_main_or_post(m_impl, [](WindowImpl* w) { gtk_widget_hide(GTK_WIDGET(w->window)); });
}

Result<void> Window::unminimize() {
    return on_main_or_post(m_impl, [](WindowImpl* w) { gtk_window_deiconify(w->window); });
}

Result<void> Window::set_focus() {
    return on_main_or_post(m_impl, [](WindowImpl* w) {
        gtk_window_present_with_time(w->window, GDK_CURRENT_TIME);
        if (w->web_view)
            gtk_widget_grab_focus(GTK_WIDGET(w->web_view));
    });
}

Result<void> Window::maximize() {
    return on_main_or_post(m_impl, [](WindowImpl* w) { gtk_window_maximize(w->window); });
}

Result<void> Window::set_fullscreen(bool on) {
    return on_main_or_post(m_impl, [on](WindowImpl* w) {
        if (on)
            gtk_window_fullscreen(w->window);
        else
            gtk_window_unfullscreen(w->window);
    });
}

Result<void> Window::set_decorations(bool on) {
    return on_main_or_post(m_impl,
                           [on](WindowImpl* w) { gtk_window_set_decorated(w->window, on); });
}

Result<void> Window::set_inner_size(PhysicalSize size) {
    return on_main_or_post(m_impl, [size](WindowImpl* w) {
        int scale = scale_of(w);
        gtk_window_resize(w->window, logical_side(size.width, scale),
                          logical_side(size.height, scale));
    });
}

Result<void> Window::set_outer_position(PhysicalPosition position) {
    return on_main_or_post(m_impl, [position](WindowImpl* w) {
        int scale = scale_of(w);
        // Integer division truncates toward zero. At scale 2, x = 101 moves to logical 50 and x =
        // -3 to -1, so odd physical coordinates are not kept exactly.
        gtk_window_move(w->window, position.x / scale, position.y / scale);
    });
}

Result<bool> Window::is_visible() const {
    return read_on_main<bool>(m_impl, [](WindowImpl* w) -> Result<bool> {
        return bool(gtk_widget_get_visible(GTK_WIDGET(w->window)));
    });
}

Result<bool> Window::is_minimized() const {
    return read_on_main<bool>(m_impl, [](WindowImpl* w) -> Result<bool> {
        return (gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

Result<bool> Window::is_maximized() const {
    return read_on_main<bool>(m_impl, [](WindowImpl* w) -> Result<bool> {
        return bool(gtk_window_is_maximized(w->window));
    });
}

Result<bool> Window::is_fullscreen() const {
    return read_on_main<bool>(m_impl, [](WindowImpl* w) -> Result<bool> {
        return (gdk_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    });
}

Result<bool> Window::is_decorated() const {
    return read_on_main<bool>(m_impl, [](WindowImpl* w) -> Result<bool> {
        return bool(gtk_window_get_decorated(w->window));
    });
}

Result<PhysicalSize> Window::inner_size() const {
    return read_on_main<PhysicalSize>(m_impl, [](WindowImpl* w) -> Result<PhysicalSize> {
        int width = 0, height = 0;
        gtk_window_get_size(w->window, &width, &height);
        int scale = scale_of(w);
        // GTK reports logical pixels, and multiplying by the scale gives physical ones, so 400 ×
        // 300 at scale 2 is reported as 800 × 600. Negative values are raised to 0 before the
        // unsigned conversion.
        return PhysicalSize{std::uint32_t(std::max(0, width * scale)),
                            std::uint32_t(std::max(0, height * scale))};
    });
}

Result<PhysicalPosition> Window::outer_position() const {
    return read_on_main<PhysicalPosition>(m_impl, [](WindowImpl* w) -> Result<PhysicalPosition> {
        int x = 0, y = 0;
        gtk_window_get_position(w->window, &x, &y);
        int scale = scale_of(w);
        return PhysicalPosition{x * scale, y * scale};
    });
}

Result<std::vector<MonitorArea>> Window::monitors() const {
    return read_on_main<std::vector<MonitorArea>>(
        m_impl, [](WindowImpl* w) -> Result<std::vector<MonitorArea>> {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
            if (!display)
                return fail("no display");
            std::vector<MonitorArea> areas;
            int count = gdk_display_get_n_monitors(display);
            for (int i = 0; i < count; ++i) {
                GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                GdkRectangle geometry;
                gdk_monitor_get_geometry(monitor, &geometry);
                // Each monitor is scaled by its own factor, not the window's, so a scale-1 monitor
                // and a scale-2 monitor each report their own physical size.
                int scale = gdk_monitor_get_scale_factor(monitor);
                if (scale < 1)
                    scale = 1;
                areas.push_back({geometry.x * scale, geometry.y * scale,
                                 std::uint32_t(geometry.width * scale),
                                 std::uint32_t(geometry.height * scale)});
            }
            return areas;
        });
}

Result<void> Window::set_badge_count(std::optional<std::uint32_t> count, std::string desktop_id) {
    // The badge belongs to the launcher entry, not to this window, so the window's state is never
    // checked and the call always succeeds.
    run_or_post_to_main(
        [count, desktop_id = std::move(desktop_id)] { set_launcher_badge(count, desktop_id); });
    return {};
}

Result<void> Window::load_url(const url::Url& url) {
    // The href is copied into the closure, so `url` need not outlive a posted call.
    return on_main_or_post(m_impl, [href = url.href()](WindowImpl* impl) {
        if (impl->web_view)
            webkit_web_view_load_uri(impl->web_view, href.c_str());
    });
}

void Window::evaluate_script(std::string script) {
    auto run = [impl = m_impl, script = std::move(script)] {
        if (!impl->web_view)
            return;
        // The length is passed explicitly and no callback is given, so the result and any script
        // error are discarded.
        webkit_web_view_evaluate_javascript(impl->web_view, script.c_str(), gssize(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    // Unlike the setters this returns nothing, so a missing web view is skipped without a report.
    run_or_post_to_main(std::move(run));
}

std::string Window::current_url() const {
    // Reads under url_mutex, so it answers without waiting for the main thread.
    return m_impl->url();
}

GtkWindow* Window::gtk_window() const {
    return m_impl->window;
}

WebKitWebView* Window::web_view() const {
    return m_impl->web_view;
}

}  // namespace platform
