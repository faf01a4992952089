// The application's answers to the windowing layer's host, on a bare application: the
// window registry as App sees it, and menu activations reaching the application's listeners.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "support/bare_app.hpp"
#include "ui/window_impl.hpp"

namespace platform {
namespace {

Window window_labelled(std::string label) {
    auto impl = std::make_shared<WindowImpl>();
    impl->label = std::move(label);
    return Window(impl);
}

TEST(AppUiHost, ALabelNamesOneWindowUntilTheWindowIsGone) {
    App app = testsupport::bare_app("org.example.Windows");
    UiHost& host = UiApp(app).host();
    Window main = window_labelled("main");
    ASSERT_TRUE(host.add_window(main));
    EXPECT_FALSE(host.add_window(window_labelled("main")));
    ASSERT_TRUE(app.find_window("main"));
    EXPECT_EQ(app.find_window("main")->impl(), main.impl());
    EXPECT_EQ(host.windows().size(), 1u);

    host.window_gone(main);
    EXPECT_FALSE(app.find_window("main"));
    EXPECT_TRUE(host.windows().empty());
}

TEST(AppUiHost, EveryListenerHearsAMenuActivationWithTheApplication) {
    App app = testsupport::bare_app("org.example.Menus");
    std::vector<std::string> heard;
    app.add_menu_event_listener([&](App& same, const std::string& id) {
        EXPECT_EQ(&same.context(), &app.context());
        heard.push_back("first:" + id);
        // A listener may add another; it hears the next activation.
        if (id == "open")
            app.add_menu_event_listener(
                [&](App&, const std::string& later) { heard.push_back("added:" + later); });
    });
    UiApp(app).host().menu_item_activated("open");
    UiApp(app).host().menu_item_activated("quit");
    EXPECT_EQ(heard, (std::vector<std::string>{"first:open", "first:quit", "added:quit"}));
}

}  // namespace
}  // namespace platform
