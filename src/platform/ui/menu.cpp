#include "ui/menu.hpp"

#include <gtk/gtk.h>

#include "app/app_state.hpp"
#include "base/main_thread.hpp"
#include "ui/menu_impl.hpp"

namespace platform {
namespace {

// Every activation of an entry goes to the application's menu-event listeners.
void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<MenuItemImpl*>(data);
    auto app = item->app.lock();
    if (!app)
        return;
    std::vector<MenuEventListener> listeners;
    {
        std::lock_guard lock(app->menu_listeners_mutex);
        listeners = app->menu_listeners;
    }
    App handle = app->handle();
    for (auto& listener : listeners)
        listener(handle, item->id);
}

Result<MenuItem> make_item(const App& app, std::string id, GtkWidget* widget,
                           bool connect_activate) {
    auto impl = std::make_shared<MenuItemImpl>();
    impl->id = std::move(id);
    impl->app = app.internals().self;
    impl->widget = GObjectPtr<GtkWidget>::sink(widget);
    gtk_widget_show(widget);
    if (connect_activate) {
        impl->activate_handler =
            g_signal_connect(widget, "activate", G_CALLBACK(on_activate), impl.get());
    }
    return MenuItem(std::move(impl));
}

template <typename F>
auto on_main(F&& operation) {
    return call_on_main(std::forward<F>(operation));
}

}  // namespace

Result<MenuItem> MenuItem::create(const App& app, std::string id, std::string text,
                                  Enabled enabled) {
    return on_main([&]() -> Result<MenuItem> {
        GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
        gtk_widget_set_sensitive(widget, enabled == Enabled::yes);
        return make_item(app, std::move(id), widget, true);
    });
}

Result<MenuItem> MenuItem::create_check(const App& app, std::string id, std::string text,
                                        Enabled enabled, Checked checked) {
    return on_main([&]() -> Result<MenuItem> {
        GtkWidget* widget = gtk_check_menu_item_new_with_label(text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked == Checked::yes);
        gtk_widget_set_sensitive(widget, enabled == Enabled::yes);
        return make_item(app, std::move(id), widget, true);
    });
}

Result<MenuItem> MenuItem::separator(const App& app) {
    return on_main([&]() -> Result<MenuItem> {
        return make_item(app, std::string(), gtk_separator_menu_item_new(), false);
    });
}

const std::string& MenuItem::id() const {
    return m_impl->id;
}

Result<void> MenuItem::set_text(std::string text) {
    return call_on_main([impl = m_impl, text = std::move(text)]() -> Result<void> {
        gtk_menu_item_set_label(GTK_MENU_ITEM(impl->widget.get()), text.c_str());
        return {};
    });
}

Result<void> MenuItem::set_enabled(bool enabled) {
    return call_on_main([impl = m_impl, enabled]() -> Result<void> {
        gtk_widget_set_sensitive(impl->widget.get(), enabled);
        return {};
    });
}

Result<void> MenuItem::set_checked(bool checked) {
    return call_on_main([impl = m_impl, checked]() -> Result<void> {
        if (!GTK_IS_CHECK_MENU_ITEM(impl->widget.get()))
            return fail("not a check item");
        // GTK activates a check item when its state changes; that is not a user's choice,
        // so the listeners must not hear it.
        if (impl->activate_handler)
            g_signal_handler_block(impl->widget.get(), impl->activate_handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(impl->widget.get()), checked);
        if (impl->activate_handler)
            g_signal_handler_unblock(impl->widget.get(), impl->activate_handler);
        return {};
    });
}

Result<std::string> MenuItem::text() const {
    return call_on_main([impl = m_impl]() -> Result<std::string> {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(impl->widget.get()));
        return std::string(label ? label : "");
    });
}

Result<bool> MenuItem::is_enabled() const {
    return call_on_main([impl = m_impl]() -> Result<bool> {
        return bool(gtk_widget_get_sensitive(impl->widget.get()));
    });
}

Result<bool> MenuItem::is_checked() const {
    return call_on_main([impl = m_impl]() -> Result<bool> {
        if (!GTK_IS_CHECK_MENU_ITEM(impl->widget.get()))
            return fail("not a check item");
        return bool(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(impl->widget.get())));
    });
}

Result<Menu> Menu::create(const App&, std::vector<MenuItem> entries) {
    return call_on_main([&]() -> Result<Menu> {
        auto impl = std::make_shared<MenuImpl>();
        impl->menu = GObjectPtr<GtkWidget>::sink(gtk_menu_new());
        for (auto& entry : entries) {
            gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu.get()), entry.impl()->widget.get());
            impl->entries.push_back(entry.impl());
        }
        gtk_widget_show_all(impl->menu.get());
        return Menu(std::move(impl));
    });
}

GtkWidget* Menu::gtk_menu() const {
    return m_impl->menu.get();
}

}  // namespace platform
