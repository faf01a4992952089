#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "app/app_state.hpp"
#include "app/builder.hpp"
#include "app/lifecycle.hpp"
#include "base/main_thread.hpp"

namespace platform {
namespace {

gboolean on_loop_ready(gpointer data) {
    AppState& state = *static_cast<AppState*>(data);
    App app = state.handle();
    if (state.setup) {
        if (auto result = state.setup(app); !result) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         result.error().message.c_str());
            end_process(1);
        }
    }
    state.services.for_each(
        [&](Service& service) { service.on_loop_event(app, LoopEvent::ready); });
    return G_SOURCE_REMOVE;
}

// The session ends a program with a signal (log-out, systemd, a closed terminal), not with
// the tray's quit: ending the loop here runs the same exit event, so the window state is
// saved and the tray's files go, and the process leaves with status 0.
gboolean on_end_signal(gpointer data) {
    AppState& state = *static_cast<AppState*>(data);
    state.run.exit_code = 0;
    if (state.main.loop)
        g_main_loop_quit(state.main.loop);
    return G_SOURCE_CONTINUE;
}

void end_loop_on_session_signals(AppState& state) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        g_unix_signal_add(signal, on_end_signal, &state);
}

}  // namespace

[[noreturn]] void run(App app) {
    AppState& state = *app.m_state;
    mark_main_thread();
    state.main.loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, &state, nullptr);
    end_loop_on_session_signals(state);
    state.run.loop_running = true;
    g_main_loop_run(state.main.loop);
    state.run.loop_running = false;

    run_exit_event(state);
    clean_up(state);
    if (state.run.restart_requested)
        relaunch_and_exit(state);
    end_process(state.run.exit_code);
}

void App::exit(int code) const {
    auto state = m_state;
    if (!state->run.loop_running) {
        // No loop to end: clean up here and leave at once.
        if (on_main_thread())
            clean_up(*state);
        end_process(code);
    }
    auto request = [state, code] {
        state->run.exit_code = code;
        if (state->main.loop)
            g_main_loop_quit(state->main.loop);
    };
    if (on_main_thread())
        request();
    else
        post_to_main(std::move(request));
}

[[noreturn]] void App::restart() const {
    if (on_main_thread() || !m_state->run.loop_running) {
        if (on_main_thread())
            clean_up(*m_state);
        relaunch_and_exit(*m_state);
    }
    m_state->run.restart_requested = true;
    exit(kRestartExitCode);
    // The loop's end relaunches; this thread never continues.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace platform
