// Connects a web-view window's GTK and WebKit signals to the framework: window events to the
// window-event listeners and the services, and the web view's navigation, new-window,
// permission and load signals to the window's policies. Main thread only.
#pragma once

#include <memory>

namespace platform {

class WindowImpl;

void connect_window_signals(const std::shared_ptr<WindowImpl>& window);

}  // namespace platform
