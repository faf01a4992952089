/*
 * Self-test for TrayMenuClient against a real GTK menu exported through libayatana-appindicator. A
 * StatusNotifierWatcher double stands in for the desktop's watcher, and the indicator registers
 * its item with it. A worker thread waits for that item, reads the four menu entries and clicks
 * one. Meanwhile the test thread runs the GTK main loop, because the menu answers bus calls only
 * from there. Finally the click must reach the GTK item's "activate" handler on this thread.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <future>

#include "support/status_notifier_watcher_double.hpp"
#include "support/tray_menu_client.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// The few calls of the desktop's indicator library this test makes, looked up at run time
// as the program looks them up.
struct Indicator {
    using New = GObject* (*)(const char* id, const char* icon_name, int category);
    using SetStatus = void (*)(GObject* indicator, int status);
    using SetMenu = void (*)(GObject* indicator, GtkMenu* menu);

    // `library` is declared first, so it is already set when the function pointers below are
    // initialized; each pointer stays null if the library or symbol is missing.
    void* library = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
    New create = library ? reinterpret_cast<New>(dlsym(library, "app_indicator_new")) : nullptr;
    SetStatus set_status =
        library ? reinterpret_cast<SetStatus>(dlsym(library, "app_indicator_set_status")) : nullptr;
    SetMenu set_menu =
        library ? reinterpret_cast<SetMenu>(dlsym(library, "app_indicator_set_menu")) : nullptr;
};

// Runs the GTK main loop on this thread until `work`, on another thread, has finished: the
// indicator's menu answers bus calls from this thread's loop.
template <typename T>
T while_iterating(std::future<T> work) {
    // After 30 s the loop stops iterating, and work.get() then blocks until the worker finishes.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (work.wait_for(0ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(2ms);
    return work.get();
}

TEST(TrayMenuClient, ReadsAndClicksARealIndicatorMenu) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    Indicator indicator;
    // dlerror describes the most recent dlopen or dlsym failure.
    ASSERT_TRUE(indicator.create && indicator.set_status && indicator.set_menu)
        << "libayatana-appindicator3 is needed: " << dlerror();

    auto watcher = StatusNotifierWatcherDouble::create();
    ASSERT_TRUE(watcher) << watcher.error().message;

    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("Open Brivan");
    GtkWidget* toggle = gtk_check_menu_item_new_with_label("Open at login");
    GtkWidget* disabled = gtk_menu_item_new_with_label("Restart to update");
    // A disabled item and an active check item give enabled flags and a toggle state that the
    // client must report.
    gtk_widget_set_sensitive(disabled, FALSE);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(toggle), TRUE);
    for (GtkWidget* item : {open, gtk_separator_menu_item_new(), toggle, disabled})
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show_all(menu);
    int activations = 0;
    // The unary plus turns the capture-free lambda into a plain function pointer for G_CALLBACK;
    // `activations` lives until the end of the test.
    g_signal_connect(open, "activate",
                     G_CALLBACK(+[](GtkMenuItem*, gpointer count) { ++*static_cast<int*>(count); }),
                     &activations);

    GObject* tray = indicator.create("self-test", "dialog-information", 0);
    indicator.set_status(tray, 1);
    indicator.set_menu(tray, GTK_MENU(menu));

    auto client_work =
        std::async(std::launch::async, [&]() -> platform::Result<std::vector<TrayMenuEntry>> {
            // The worker runs with no main loop of its own and only talks to the bus, while this
            // thread's loop serves the menu.
            auto item = (*watcher)->wait_for_item(10s);
            if (!item)
                return platform::fail("no item registered");
            // The path the indicator is expected to use for the id "self-test".
            if (item->object_path != "/org/ayatana/NotificationItem/self_test")
                return platform::fail("item at " + item->object_path);
            auto client = TRY(TrayMenuClient::connect(*item));
            auto entries = TRY(client->wait_for_entries(
                [](const auto& listed) { return listed.size() == 4; }, 10s));
            TRY_VOID(client->click("Open Brivan"));
            // A click on a label that is not in the menu must fail.
            if (client->click("No such entry"))
                return platform::fail("clicked a missing entry");
            return entries;
        });
    // Must run on this thread: the work blocks on menu replies that only this thread's loop sends.
    auto entries = while_iterating(std::move(client_work));
    ASSERT_TRUE(entries) << entries.error().message;

    EXPECT_EQ((*entries)[0].label, "Open Brivan");
    EXPECT_TRUE((*entries)[0].enabled);
    EXPECT_TRUE((*entries)[1].is_separator());
    EXPECT_EQ((*entries)[2].label, "Open at login");
    EXPECT_EQ((*entries)[2].toggle_type, "checkmark");
    // 1 is the state reported for the check item set active above.
    EXPECT_EQ((*entries)[2].toggle_state, 1);
    EXPECT_EQ((*entries)[3].label, "Restart to update");
    EXPECT_FALSE((*entries)[3].enabled);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The click was sent from the worker, but "activate" fires on this thread's loop, so the loop
    // is run for up to 10 s until the counter moves.
    while (activations == 0 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(2ms);
    EXPECT_EQ(activations, 1) << "the click reached the GTK menu item";

    g_object_unref(tray);
}

}  // namespace
}  // namespace testsupport
