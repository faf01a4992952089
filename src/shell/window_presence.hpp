// The main window's presence: closing it only hides it, and it comes back from the tray, a
// second launch or the page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "ui/tray.hpp"

namespace shell {

inline constexpr const char* kMainLabel = "main";

// Unminimizes, shows and focuses the window "main"; every error is ignored. Any thread.
void show_main_window(const platform::App& app);

// The tray icon "main", or none. Any thread.
std::optional<platform::TrayIcon> find_main_tray(const platform::App& app);

// A close request of the window "main" is prevented and the window hidden instead.
void handle_window_event(platform::Window& window, const platform::WindowEvent& event);

// A later launch handed over its arguments: show this instance's window. Runs on the
// single-instance service's bus thread.
void on_second_instance(const platform::App& app, std::vector<std::string> argv, std::string cwd);

}  // namespace shell
