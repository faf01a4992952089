// The product's context as the build generated it: configuration record, updater section,
// placeholder page, window icon and package details.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "app_context_build.hpp"

namespace {

constexpr std::string_view kProductKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjM1QTFDN0Q1NENGRDdGNgpSV1QyMTg5VWZSeGFZ"
    "NXdNc21kMFdmWlc3NjRtTVVnM3BZeWgzZHpEcEloMllCV3p2bjJ4ZHdYUgo=";

static_assert(std::is_nothrow_move_constructible_v<platform::AppContext> ||
              std::is_move_constructible_v<platform::AppContext>);
static_assert(std::is_move_assignable_v<platform::AppContext>);

class ProductContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto built = context::build_app_context(context::compiled_embedded_files());
        ASSERT_TRUE(built.has_value()) << built.error().message;
        s_context = new platform::AppContext(std::move(*built));
    }
    static void TearDownTestSuite() {
        delete s_context;
        s_context = nullptr;
    }
    const platform::AppContext& ctx() const { return *s_context; }

    static platform::AppContext* s_context;
};

platform::AppContext* ProductContextTest::s_context = nullptr;

TEST_F(ProductContextTest, PlaceholderPageIsFoundOnlyAtItsExactPath) {
    const context::EmbeddedFiles files = context::compiled_embedded_files();
    const auto page = files.get("/index.html");
    ASSERT_TRUE(page.has_value());
    const std::string html(page->begin(), page->end());
    EXPECT_EQ(html.size(), 185u);
    EXPECT_TRUE(html.starts_with("<!doctype html>"));
    EXPECT_NE(html.find("<title>Brivan</title>"), std::string::npos);

    for (std::string_view path : {"index.html", "/INDEX.HTML", "/Index.html", "/index.htm", "/"}) {
        EXPECT_FALSE(files.get(path).has_value()) << path;
    }

    const auto listed = files.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, "/index.html");
    EXPECT_LT(listed[0].second.size(), 185u);

    // The context serves the same page through the framework's interface.
    const auto served = ctx().files->get("/index.html");
    EXPECT_EQ(served, page);
}

TEST_F(ProductContextTest, ConfigurationRecord) {
    const platform::ConfigRecord& config = ctx().config;
    EXPECT_EQ(config.product_name, "Brivan");
    EXPECT_EQ(config.version, "1.3.3");
    EXPECT_EQ(config.identifier, "com.quorlaneworks.brivan.desktop");
    EXPECT_EQ(config.frontend_dir, "../offline");
    EXPECT_TRUE(config.windows.empty());
    EXPECT_FALSE(config.tray_icon.has_value());
    EXPECT_FALSE(config.content_security_policy.has_value());
    EXPECT_FALSE(config.dev_url.has_value());
    EXPECT_FALSE(config.gtk_app_id);
    EXPECT_FALSE(config.freeze_prototype);
    EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(config.bundle.linux_release, "1");
    // Other systems' installer values stay with the generator (app_config_reader_test).
    EXPECT_FALSE(ctx().plugin_page_scripts.has_value());
    EXPECT_EQ(context::service_origin(), "https://brivan.app");
}

TEST_F(ProductContextTest, OnlyTheUpdaterHasASectionWithItsThreeKeys) {
    const platform::PluginSettings& plugins = ctx().config.plugin_settings;
    ASSERT_EQ(plugins.size(), 1u);
    for (const char* name : {"window-state", "single-instance", "autostart", "notification",
                             "opener", "process", "Updater"}) {
        EXPECT_EQ(plugins.count(name), 0u) << name;
    }
    const nlohmann::ordered_json& updater = plugins.at("updater");
    ASSERT_TRUE(updater.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : updater.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
    EXPECT_EQ(updater["endpoints"],
              nlohmann::ordered_json::array({"https://brivan.app/downloads/desktop/latest.json"}));
    EXPECT_EQ(updater["pubkey"].get<std::string>(), kProductKey);
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(updater["windows"], nlohmann::ordered_json::object({{"installMode", "passive"}}));
}

TEST_F(ProductContextTest, WindowIconIsRaw32By32Rgba) {
    ASSERT_TRUE(ctx().window_icon.has_value());
    const platform::WindowIcon& icon = *ctx().window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // The badge has transparent corners and an opaque middle.
    EXPECT_EQ(icon.rgba[3], 0u);
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255u);
}

TEST_F(ProductContextTest, PackageDetails) {
    const platform::PackageDetails& details = ctx().package_details;
    EXPECT_EQ(details.name, "Brivan");
    EXPECT_EQ(details.version.to_string(), "1.3.3");
    EXPECT_EQ(details.version.major, "1");
    EXPECT_EQ(details.version.minor, "3");
    EXPECT_EQ(details.version.patch, "3");
    EXPECT_TRUE(details.version.pre_release.empty());
    EXPECT_TRUE(details.version.build.empty());
    EXPECT_EQ(details.authors, "Quorlane Works");
    EXPECT_EQ(details.description, "Brivan for Windows, macOS and Linux");
    EXPECT_EQ(details.package_name, "brivan-desktop");
}

TEST(ContextThreadBody, LeavesTheBuiltContextInTheSlot) {
    std::optional<platform::Result<platform::AppContext>> slot;
    context::context_thread_body(context::compiled_embedded_files(), slot);
    ASSERT_TRUE(slot.has_value());
    ASSERT_TRUE(slot->has_value()) << slot->error().message;
    EXPECT_EQ((*slot)->config.product_name, "Brivan");
    EXPECT_EQ((*slot)->permissions.manifests.size(), 17u);
}

}  // namespace
