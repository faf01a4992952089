#include <dlfcn.h>
#include <glib-object.h>
#include <gtest/gtest.h>

#include "support/unity_launcher_double.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

// The launcher library the program loads at run time, driven here the same way: the double
// must read what the real library sends.
TEST(UnityLauncherDouble, RecordsWhatLibunitySends) {
    // libunity is loaded at run time, and the test is skipped rather than failed when it is
    // missing.
    void* library = dlopen("libunity.so.9", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        GTEST_SKIP() << "libunity9 is not installed: " << dlerror();
    using GetEntry = GObject* (*)(const char*);
    using SetCount = void (*)(GObject*, gint64);
    using SetVisible = void (*)(GObject*, gboolean);
    auto get_entry =
        reinterpret_cast<GetEntry>(dlsym(library, "unity_launcher_entry_get_for_desktop_id"));
    auto set_count = reinterpret_cast<SetCount>(dlsym(library, "unity_launcher_entry_set_count"));
    auto set_visible =
        reinterpret_cast<SetVisible>(dlsym(library, "unity_launcher_entry_set_count_visible"));
    ASSERT_TRUE(get_entry && set_count && set_visible);

    auto launcher = UnityLauncherDouble::create();
    ASSERT_TRUE(launcher) << launcher.error().message;

    GObject* entry = get_entry("Brivan.desktop");
    ASSERT_NE(entry, nullptr);
    set_count(entry, 3);
    set_visible(entry, TRUE);
    // libunity sends from this thread's main loop.
    auto update = std::optional<LauncherUpdate>();
    // Every 10 ms for up to 10 s, the main context is drained so libunity can send its update,
    // then the double is checked.
    wait_until(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            update = (*launcher)->wait_for_update(
                [](const LauncherUpdate& seen) {
                    return seen.count == 3 && seen.count_visible == true;
                },
                0ms);
            return update.has_value();
        },
        10s, 10ms);
    ASSERT_TRUE(update) << "libunity's update never reached the double";
    EXPECT_EQ(update->app_uri, "application://Brivan.desktop");
}

}  // namespace
}  // namespace testsupport
