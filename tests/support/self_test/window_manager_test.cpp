/*
 * Self-test for the WindowManager helper: it starts a window manager on the X display and checks
 * from outside, through X11Windows, that a GTK window gets mapped, focused and maximized. It then
 * stops the manager and checks that the display reports none. Every wait drains this thread's GTK
 * main loop first, since the window handles the manager's requests there.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "support/wait.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

namespace testsupport {
namespace {

// Keeps this thread's GTK main loop running while waiting: the window answers the window
// manager's requests from it.
bool iterate_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    return wait_until(
        [&] {
            // Dispatches every pending event before each check, so the predicate sees the window's
            // latest state.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return predicate();
        },
        timeout, 5ms);
}

// Whether `state` is among the window's _NET_WM_STATE atom names.
bool has_state(X11Windows& windows, XWindowId window, const std::string& state) {
    auto states = windows.net_wm_state(window);
    return std::find(states.begin(), states.end(), state) != states.end();
}

TEST(WindowManager, GivesTheFocusAndMaximizesWhatPlainXvfbCannot) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto windows = X11Windows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    auto manager = WindowManager::start();
    ASSERT_TRUE(manager) << manager.error().message;
    EXPECT_TRUE((*windows)->window_manager_running());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Window manager test");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_present(GTK_WINDOW(window));
    std::optional<XWindowId> id;
    ASSERT_TRUE(iterate_until(
        [&] {
            // Searches by exact title and this process's pid, and keeps the first match once one
            // appears.
            auto found = (*windows)->find("Window manager test", getpid());
            if (!found.empty())
                id = found.front();
            return id && (*windows)->is_mapped(*id) && (*windows)->has_input_focus(*id);
        },
        10s))
        << "presented, mapped and focused";

    gtk_window_maximize(GTK_WINDOW(window));
    // The vertical maximized state is set by the window manager, so it appears only while one is
    // running.
    EXPECT_TRUE(iterate_until(
        [&] { return has_state(**windows, *id, "_NET_WM_STATE_MAXIMIZED_VERT"); }, 10s));
    gtk_widget_destroy(window);
    // Gives the destroy 100 ms of main loop time to reach the X server before the manager stops.
    iterate_until([] { return false; }, 100ms);

    manager->reset();
    EXPECT_FALSE((*windows)->window_manager_running()) << "gone with its process";
}

}  // namespace
}  // namespace testsupport
