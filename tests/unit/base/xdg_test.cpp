/*
 * Checks the XDG base-folder lookup for config and data. Each case sets or unsets XDG_CONFIG_HOME
 * and XDG_DATA_HOME under a fixed HOME. A variable that is absent, empty or relative falls back to
 * ~/.config and ~/.local/share. An empty HOME still yields a non-empty home folder.
 */
#include "base/xdg.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/scoped_env.hpp"

namespace {

using unit_test::ScopedEnv;

TEST(XdgFolders, FollowTheBaseDirectoryRules) {
    struct Case {
        std::optional<std::string> config_home, data_home;
        std::string config, data;
    };
    // The last two cases show that an empty value and a relative value are treated the same as an
    // unset one.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/home/u/.config", "/home/u/.local/share"},
        {"/x/conf", "/x/data", "/x/conf", "/x/data"},
        // A relative value is not a base folder.
        {"conf", "data", "/home/u/.config", "/home/u/.local/share"},
        {"", "", "/home/u/.config", "/home/u/.local/share"},
    };
    ScopedEnv home("HOME", "/home/u");
    for (const auto& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
        ScopedEnv data("XDG_DATA_HOME", c.data_home);
        EXPECT_EQ(platform::config_base_dir(), std::filesystem::path(c.config));
        EXPECT_EQ(platform::data_base_dir(), std::filesystem::path(c.data));
    }
}

TEST(XdgFolders, AnEmptyHomeFallsBackToThePasswordDatabase) {
    ScopedEnv home("HOME", "");
    // With HOME empty, home_dir must still return a value, and the test requires that path to be
    // non-empty.
    auto dir = platform::home_dir();
    ASSERT_TRUE(dir);
    EXPECT_FALSE(dir->empty());
}

}  // namespace
