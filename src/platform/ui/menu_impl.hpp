// The GTK side of menus and their entries. Framework-internal; GTK members on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "base/gobject_ptr.hpp"

namespace platform {

class MenuActivationSink;

class MenuItemImpl {
public:
    std::string id;
    // Hears the item's activations: the application the item was made for.
    std::weak_ptr<MenuActivationSink> sink;
    GObjectPtr<GtkWidget> widget;
    // Set at creation, so that a setter on any thread can refuse without asking GTK.
    bool is_check = false;
    // The "activate" handler; it holds a weak reference to this item, so a widget that
    // outlives the item (a menu still showing it) reaches nothing that is gone.
    gulong activate_handler = 0;
};

class MenuImpl {
public:
    GObjectPtr<GtkWidget> menu;
    std::vector<std::shared_ptr<MenuItemImpl>> entries;
};

}  // namespace platform
