// Menus and their entries. Handles are cheap shared references that any thread may hold;
// the GTK objects are made and changed on the main thread. Creation and the getters wait for
// the main thread's answer; the setters run at once on the main thread, and from another
// thread are posted there (carried out in the order posted, as for a Window). An entry's
// activations go to the application it was made for (ui_host.hpp's MenuActivationSink).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

typedef struct _GtkWidget GtkWidget;

namespace platform {

class UiApp;

enum class Enabled { no, yes };
enum class Checked { no, yes };

class MenuItemImpl;

class MenuItem {
public:
    static Result<MenuItem> create(const UiApp& app, std::string id, std::string text,
                                   Enabled enabled);
    static Result<MenuItem> create_check(const UiApp& app, std::string id, std::string text,
                                         Enabled enabled, Checked checked);
    static Result<MenuItem> separator(const UiApp& app);

    const std::string& id() const;
    // A setter posted from another thread reports no failure; set_checked of an entry that
    // is no check item fails on any thread.
    Result<void> set_text(std::string text);
    Result<void> set_enabled(bool enabled);
    Result<void> set_checked(bool checked);
    Result<std::string> text() const;
    Result<bool> is_enabled() const;
    Result<bool> is_checked() const;

    explicit MenuItem(std::shared_ptr<MenuItemImpl> impl) : m_impl(std::move(impl)) {}
    const std::shared_ptr<MenuItemImpl>& impl() const { return m_impl; }

private:
    std::shared_ptr<MenuItemImpl> m_impl;
};

class MenuImpl;

class Menu {
public:
    // The entries appear in list order.
    static Result<Menu> create(const UiApp& app, std::vector<MenuItem> entries);

    explicit Menu(std::shared_ptr<MenuImpl> impl) : m_impl(std::move(impl)) {}
    const std::shared_ptr<MenuImpl>& impl() const { return m_impl; }
    GtkWidget* gtk_menu() const;  // main thread

private:
    std::shared_ptr<MenuImpl> m_impl;
};

}  // namespace platform
