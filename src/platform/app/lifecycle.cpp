/*
 * Carries out the application's end. Services hear the exit event, clean_up removes the trays and
 * destroys the GTK windows once, and relaunch_and_exit runs each service's before_relaunch hook,
 * starts the installed file again and exits.
 */
#include "app/lifecycle.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "base/main_thread.hpp"
#include "updater/relaunch.hpp"

namespace platform {

void run_exit_event(AppState& app) {
    App handle = app.handle();
    app.services.for_each(
        [&](Service& service) { service.on_loop_event(handle, LoopEvent::exit); });
}

void clean_up(AppState& app) {
    // The exchange makes clean-up run once even when several paths reach it. The first caller sets
    // the flag, and later callers return at once.
    if (app.run.cleaned_up.exchange(true))
        return;
    for (auto& tray : app.trays.take_all())
        tray.remove();
    for (const Window& window : app.windows.all()) {
        if (GtkWindow* gtk_window = window.gtk_window())
            gtk_widget_destroy(GTK_WIDGET(gtk_window));
    }
}

[[noreturn]] void relaunch_and_exit(AppState& app) {
    App handle = app.handle();
    app.services.for_each([&](Service& service) { service.before_relaunch(handle); });
    // The path found at start: by now an install may have moved the running executable.
    if (app.launch.installed_file) {
        std::vector<std::string> arguments;
        // args[0] is the program name, so only the rest are passed on. With one argument or none,
        // the new process gets no arguments.
        if (app.launch.args.size() > 1)
            arguments.assign(app.launch.args.begin() + 1, app.launch.args.end());
        updater::relaunch(*app.launch.installed_file, arguments);
    }
    // Also reached when the installed file could not be found at start. In that case nothing is
    // started and the process just exits with status 0.
    end_process(0);
}

}  // namespace platform
