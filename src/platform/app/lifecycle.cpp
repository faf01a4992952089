#include "app/lifecycle.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "base/main_thread.hpp"
#include "ui/tray_impl.hpp"
#include "ui/window_impl.hpp"
#include "updater/relaunch.hpp"

namespace platform {

void run_exit_event(AppState& app) {
    App handle = app.handle();
    std::lock_guard lock(app.services_mutex);
    for (auto& service : app.services)
        service->on_loop_event(handle, LoopEvent::exit);
}

void clean_up(AppState& app) {
    if (app.cleaned_up.exchange(true))
        return;
    std::vector<std::shared_ptr<TrayIconImpl>> trays;
    {
        std::lock_guard lock(app.trays_mutex);
        trays.swap(app.trays);
    }
    for (auto& tray : trays)
        remove_tray_icon(*tray);

    std::vector<std::shared_ptr<WindowImpl>> windows;
    {
        std::lock_guard lock(app.windows_mutex);
        for (auto& [label, window] : app.windows)
            windows.push_back(window);
    }
    for (auto& window : windows) {
        if (window->window)
            gtk_widget_destroy(GTK_WIDGET(window->window));
    }
}

[[noreturn]] void relaunch_and_exit(AppState& app) {
    App handle = app.handle();
    {
        std::lock_guard lock(app.services_mutex);
        for (auto& service : app.services)
            service->before_relaunch(handle);
    }
    // The path found at start: by now an install may have moved the running executable.
    if (app.launch.installed_file) {
        std::vector<std::string> arguments;
        if (app.launch.args.size() > 1)
            arguments.assign(app.launch.args.begin() + 1, app.launch.args.end());
        updater::relaunch(*app.launch.installed_file, arguments);
    }
    end_process(0);
}

}  // namespace platform
