// The tray icon's menu and what its entries do.
#pragma once

#include <string>

#include "app/app.hpp"
#include "ui/menu.hpp"
#include "ui/tray.hpp"

namespace shell {

// Every menu activation of the application, by entry id. `login_item` is the "Open at
// login" check item, whose mark follows the state read back after each toggle.
void handle_tray_menu(const platform::MenuItem& login_item, platform::App& app,
                      const std::string& id);

// A left click released on the icon shows the window; nothing else does anything.
void handle_tray_click(platform::TrayIcon& tray, const platform::TrayIconEvent& event);

}  // namespace shell
