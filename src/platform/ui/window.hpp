// A web-view window: one GTK window holding one web view, both carrying one label.
// Window is a cheap shared handle that any thread may hold. Its operations run at once on
// the main thread; from another thread the setters are posted to the main thread (carried
// out there in the order posted) and the getters wait for the main thread's answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "ui/window_event.hpp"
#include "url/url.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

struct MonitorArea {
    std::int32_t x = 0, y = 0;            // physical pixels
    std::uint32_t width = 0, height = 0;  // physical pixels
};

class WindowImpl;

class Window {
public:
    explicit Window(std::shared_ptr<WindowImpl> impl) : m_impl(std::move(impl)) {}

    const std::string& label() const;

    Result<void> show();
    Result<void> hide();
    Result<void> unminimize();
    Result<void> set_focus();
    Result<void> maximize();
    Result<void> set_fullscreen(bool on);
    Result<void> set_decorations(bool on);
    Result<void> set_inner_size(PhysicalSize size);
    Result<void> set_outer_position(PhysicalPosition position);

    Result<bool> is_visible() const;
    Result<bool> is_minimized() const;
    Result<bool> is_maximized() const;
    Result<bool> is_fullscreen() const;
    Result<bool> is_decorated() const;
    Result<PhysicalSize> inner_size() const;
    Result<PhysicalPosition> outer_position() const;
    Result<std::vector<MonitorArea>> monitors() const;

    // The unread badge of the desktop's launcher entry `desktop_id`; none hides it.
    Result<void> set_badge_count(std::optional<std::uint32_t> count, std::string desktop_id);

    // Loads `url` in the web view, as a navigation of the user's would.
    Result<void> load_url(const url::Url& url);

    // Runs `script` in the page. Any thread; carried out on the main thread.
    void evaluate_script(std::string script);

    // The web view's current URL; empty before the first load. Any thread.
    std::string current_url() const;

    // Main thread only.
    GtkWindow* gtk_window() const;
    WebKitWebView* web_view() const;

    const std::shared_ptr<WindowImpl>& impl() const { return m_impl; }

private:
    std::shared_ptr<WindowImpl> m_impl;
};

}  // namespace platform
