// Menu entries on a real GTK display: where their activations go, how long the "activate"
// handler can reach an entry, and which thread waits for a setter.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

#include "base/main_thread.hpp"
#include "fake_ui_host.hpp"
#include "ui/menu.hpp"
#include "ui/menu_impl.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

class MenuItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        mark_main_thread();
    }

    // Runs the main context until `done` holds or 5 s pass.
    template <typename Done>
    bool run_until(Done done) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
        return done();
    }

    std::shared_ptr<testing::FakeUiHost> host = std::make_shared<testing::FakeUiHost>();
    UiApp app{host};
};

TEST_F(MenuItemTest, AnActivationReachesTheApplicationOnlyWhileTheEntryLives) {
    // A menu that still shows the widget after the entry's last handle is gone.
    GtkWidget* widget = nullptr;
    {
        auto item = MenuItem::create(app, "open", "Open", Enabled::yes);
        ASSERT_TRUE(item);
        widget = GTK_WIDGET(g_object_ref(item->impl()->widget.get()));
        gtk_menu_item_activate(GTK_MENU_ITEM(widget));
        EXPECT_EQ(host->activations, std::vector<std::string>{"open"});
    }
    gtk_menu_item_activate(GTK_MENU_ITEM(widget));
    EXPECT_EQ(host->activations, std::vector<std::string>{"open"});
    g_object_unref(widget);
}

TEST_F(MenuItemTest, ChangingTheMarkIsNoActivation) {
    auto item = MenuItem::create_check(app, "login", "Open at login", Enabled::yes, Checked::no);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->set_checked(true));
    EXPECT_TRUE(host->activations.empty());
    gtk_menu_item_activate(GTK_MENU_ITEM(item->impl()->widget.get()));
    EXPECT_EQ(host->activations, std::vector<std::string>{"login"});
}

TEST_F(MenuItemTest, AValueSetOnTheMainThreadReadsBackAtOnce) {
    auto item = MenuItem::create_check(app, "login", "Open at login", Enabled::yes, Checked::no);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->set_text("Start at login"));
    ASSERT_TRUE(item->set_enabled(false));
    ASSERT_TRUE(item->set_checked(true));
    EXPECT_EQ(item->text(), std::string("Start at login"));
    EXPECT_EQ(item->is_enabled(), false);
    EXPECT_EQ(item->is_checked(), true);
}

TEST_F(MenuItemTest, OnlyACheckItemTakesAMarkOnAnyThread) {
    auto item = MenuItem::create(app, "quit", "Quit", Enabled::yes);
    ASSERT_TRUE(item);
    auto here = item->set_checked(true);
    ASSERT_FALSE(here);
    EXPECT_EQ(here.error().message, "not a check item");
    auto there = std::async(std::launch::async, [&] { return item->set_checked(true); });
    ASSERT_EQ(there.wait_for(5s), std::future_status::ready);
    auto answer = there.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "not a check item");
}

// A setter on another thread is posted, as a window's are: it returns while the main thread
// is busy, and the change follows in the order posted.
TEST_F(MenuItemTest, SettersOnAnotherThreadDoNotWaitForTheMainThread) {
    auto item = MenuItem::create_check(app, "login", "Open at login", Enabled::yes, Checked::no);
    ASSERT_TRUE(item);
    auto worker = std::async(std::launch::async, [&] {
        bool ok = item->set_text("first") && item->set_text("second") && item->set_enabled(false) &&
                  item->set_checked(true);
        return ok;
    });
    // The main thread runs no loop meanwhile.
    auto status = worker.wait_for(5s);
    EXPECT_EQ(status, std::future_status::ready);
    // Lets a waiting setter finish before the test ends, should it wait.
    ASSERT_TRUE(run_until([&] { return worker.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(worker.get());
    ASSERT_TRUE(run_until([&] { return item->is_checked().value_or(false); }));
    EXPECT_EQ(item->text(), std::string("second"));
    EXPECT_EQ(item->is_enabled(), false);
    EXPECT_TRUE(host->activations.empty());
}

}  // namespace
}  // namespace platform
