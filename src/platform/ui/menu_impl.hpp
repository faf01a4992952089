// The GTK side of menus and their entries. Framework-internal; GTK members on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "base/gobject_ptr.hpp"

namespace platform {

class AppState;

class MenuItemImpl {
public:
    std::string id;
    std::weak_ptr<AppState> app;
    GObjectPtr<GtkWidget> widget;
    gulong activate_handler = 0;
};

class MenuImpl {
public:
    GObjectPtr<GtkWidget> menu;
    std::vector<std::shared_ptr<MenuItemImpl>> entries;
};

}  // namespace platform
