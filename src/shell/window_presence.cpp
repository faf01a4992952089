#include "window_presence.hpp"

#include "start_page.hpp"

namespace shell {

void show_main_window(const platform::App& app) {
    auto window = app.find_window(kMainLabel);
    if (!window)
        return;
    // Each step runs whatever the one before it gave; a window setter fails only when the
    // window is already gone.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    // Shown from the tray or by a second launch: the moment a user looks at the page.
    retry_start_page(app);
}

std::optional<platform::TrayIcon> find_main_tray(const platform::App& app) {
    return app.find_tray(kMainLabel);
}

void handle_window_event(platform::Window& window, const platform::WindowEvent& event) {
    if (event.kind != platform::WindowEvent::Kind::close_requested || window.label() != kMainLabel)
        return;
    if (event.prevent_close)
        event.prevent_close();
    // The window asking to close is there: hiding it cannot fail.
    (void)window.hide();
}

void on_second_instance(const platform::App& app, std::vector<std::string>, std::string) {
    show_main_window(app);
}

}  // namespace shell
