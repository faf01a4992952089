/*
 * Builds GTK menus and their entries behind shared handles and routes activations back to the
 * application. Creation and the getters run on the main thread through call_on_main and return its
 * result. The setters go through run_or_post_to_main and report success at once. Each entry's
 * activate signal carries a heap-held weak reference to the entry, so an activation reaches the
 * item's sink only while both the item and the application are alive.
 */
#include "ui/menu.hpp"

#include <gtk/gtk.h>

#include "base/main_thread.hpp"
#include "ui/menu_impl.hpp"
#include "ui/ui_host.hpp"

namespace platform {
namespace {

using WeakItem = std::weak_ptr<MenuItemImpl>;

// Every activation of an entry goes to the application the entry was made for.
void on_activate(GtkMenuItem*, gpointer data) {
    // data is the WeakItem made in make_item. An item already destroyed makes the activation a
    // no-op, and so does an application that has ended.
    auto item = static_cast<WeakItem*>(data)->lock();
    if (!item)
        return;
    if (auto sink = item->sink.lock())
        sink->menu_item_activated(item->id);
}

Result<MenuItem> make_item(const UiApp& app, std::string id, GtkWidget* widget,
                           bool connect_activate) {
    auto impl = std::make_shared<MenuItemImpl>();
    impl->id = std::move(id);
    impl->sink = app.shared_host();
    impl->widget = GObjectPtr<GtkWidget>::sink(widget);
    impl->is_check = GTK_IS_CHECK_MENU_ITEM(widget);
    gtk_widget_show(widget);
    // Separators pass false, so they get no handler and activate_handler stays 0, which
    // set_checked tests before blocking. The destroy notifier deletes the WeakItem when the
    // handler is disconnected or the widget is finalized.
    if (connect_activate) {
        // The handler's reference goes with the widget; it never keeps the item alive.
        impl->activate_handler = g_signal_connect_data(
            widget, "activate", G_CALLBACK(on_activate), new WeakItem(impl),
            [](gpointer data, GClosure*) { delete static_cast<WeakItem*>(data); },
            GConnectFlags(0));
    }
    return MenuItem(std::move(impl));
}

template <typename F>
auto on_main(F&& operation) {
    return call_on_main(std::forward<F>(operation));
}

// Setters: at once on the main thread, else posted and carried out there in order.
template <typename F>
Result<void> on_main_or_post(const std::shared_ptr<MenuItemImpl>& impl, F&& operation) {
    // The lambda holds its own copy of impl, so the item survives until a posted operation has
    // run, even if every handle is dropped meanwhile. The returned success says nothing about the
    // operation itself.
    run_or_post_to_main(
        [impl, operation = std::forward<F>(operation)]() mutable { operation(*impl); });
    return {};
}

}  // namespace

Result<MenuItem> MenuItem::create(const UiApp& app, std::string id, std::string text,
                                  Enabled enabled) {
    // The lambda captures by reference, which holds only because call_on_main waits for the main
    // thread's answer before returning.
    return on_main([&]() -> Result<MenuItem> {
        GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
        gtk_widget_set_sensitive(widget, enabled == Enabled::yes);
        return make_item(app, std::move(id), widget, true);
    });
}

Result<MenuItem> MenuItem::create_check(const UiApp& app, std::string id, std::string text,
                                        Enabled enabled, Checked checked) {
    return on_main([&]() -> Result<MenuItem> {
        GtkWidget* widget = gtk_check_menu_item_new_with_label(text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked == Checked::yes);
        gtk_widget_set_sensitive(widget, enabled == Enabled::yes);
        return make_item(app, std::move(id), widget, true);
    });
}

Result<MenuItem> MenuItem::separator(const UiApp& app) {
    return on_main([&]() -> Result<MenuItem> {
        return make_item(app, std::string(), gtk_separator_menu_item_new(), false);
    });
}

const std::string& MenuItem::id() const {
    return m_impl->id;
}

Result<void> MenuItem::set_text(std::string text) {
    return on_main_or_post(m_impl, [text = std::move(text)](MenuItemImpl& item) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(item.widget.get()), text.c_str());
    });
}

Result<void> MenuItem::set_enabled(bool enabled) {
    return on_main_or_post(m_impl, [enabled](MenuItemImpl& item) {
        gtk_widget_set_sensitive(item.widget.get(), enabled);
    });
}

Result<void> MenuItem::set_checked(bool checked) {
    // This is checked on the calling thread before anything is posted, so the failure is returned
    // on every thread.
    if (!m_impl->is_check)
        return fail("not a check item");
    return on_main_or_post(m_impl, [checked](MenuItemImpl& item) {
        // GTK activates a check item when its state changes; that is not a user's choice,
        // so the application must not hear it.
        if (item.activate_handler)
            g_signal_handler_block(item.widget.get(), item.activate_handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item.widget.get()), checked);
        if (item.activate_handler)
            g_signal_handler_unblock(item.widget.get(), item.activate_handler);
    });
}

Result<std::string> MenuItem::text() const {
    return call_on_main([impl = m_impl]() -> Result<std::string> {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(impl->widget.get()));
        // A label that GTK reports as null reads as an empty string.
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
        // This asks GTK's type system rather than is_check; both come from the same widget.
        if (!GTK_IS_CHECK_MENU_ITEM(impl->widget.get()))
            return fail("not a check item");
        return bool(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(impl->widget.get())));
    });
}

Result<Menu> Menu::create(const UiApp&, std::vector<MenuItem> entries) {
    return call_on_main([&]() -> Result<Menu> {
        auto impl = std::make_shared<MenuImpl>();
        impl->menu = GObjectPtr<GtkWidget>::sink(gtk_menu_new());
        // Each entry's impl is also kept in entries, so the items and their activation targets
        // live as long as the menu.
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
