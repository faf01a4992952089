// The product's context as the build generated it from config/app.json: configuration record,
// updater section, placeholder page, window icon and package details.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "app_context_build.hpp"

namespace {

// The configuration the product's context was generated from (tests/unit/context/
// CMakeLists.txt), read here on its own: the context must hold what the file says.
const nlohmann::ordered_json& app_json() {
    // The file is parsed on the first call through a function-local static, and every later call
    // reuses the result. If the file is missing or malformed, parse throws in whichever test asked
    // first.
    static const nlohmann::ordered_json parsed = [] {
        std::ifstream in(std::filesystem::path(BRIVAN_SOURCE_DIR) / "config" / "app.json");
        return nlohmann::ordered_json::parse(in);
    }();
    return parsed;
}

// These checks run at compile time and confirm that AppContext can be move-constructed and
// move-assigned. SetUpTestSuite and the result slot in context_thread_body both move it.
static_assert(std::is_nothrow_move_constructible_v<platform::AppContext> ||
              std::is_move_constructible_v<platform::AppContext>);
static_assert(std::is_move_assignable_v<platform::AppContext>);

// The context is built once for the whole suite, since every test only reads it through ctx().
class ProductContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The context is built from the same compiled-in files the program uses. On failure, the
        // error's message is printed.
        auto built = context::build_app_context(context::compiled_embedded_files());
        ASSERT_TRUE(built.has_value()) << built.error().message;
        // The built context is moved into a heap object that the suite owns. TearDownTestSuite
        // deletes it and sets the pointer back to null.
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

// Lookups match the stored path exactly: there is no added slash, no case folding, no suffix
// matching and no index page for "/". get gives the page decompressed (185 bytes), while list
// gives the single stored entry in its compressed form, which is shorter.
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
    // AppContext.files must serve the same decompressed bytes as a fresh EmbeddedFiles does.
    EXPECT_EQ(served, page);
}

// Each field is compared with the file as read here on its own, so a generator that drops or
// renames a key fails this test. Each optional field must be present exactly when its JSON value
// is not null.
TEST_F(ProductContextTest, ConfigurationRecordHoldsWhatTheFileSays) {
    const nlohmann::ordered_json& file = app_json();
    const platform::ConfigRecord& config = ctx().config;
    EXPECT_EQ(config.product_name, file.at("productName").get<std::string>());
    EXPECT_EQ(config.version, file.at("version").get<std::string>());
    EXPECT_EQ(config.identifier, file.at("identifier").get<std::string>());
    EXPECT_EQ(config.frontend_dir, file.at("frontendDist").get<std::string>());
    EXPECT_EQ(config.windows.size(), file.at("windows").size());
    EXPECT_EQ(config.tray_icon.has_value(), !file.at("trayIcon").is_null());
    EXPECT_EQ(config.content_security_policy.has_value(),
              !file.at("contentSecurityPolicy").is_null());
    EXPECT_EQ(config.dev_url.has_value(), !file.at("devUrl").is_null());
    EXPECT_EQ(config.gtk_app_id, file.at("gtkAppId").get<bool>());
    EXPECT_EQ(config.freeze_prototype, file.at("freezePrototype").get<bool>());
    const nlohmann::ordered_json& bundle = file.at("bundle");
    EXPECT_EQ(config.bundle.icons, bundle.at("icons").get<std::vector<std::string>>());
    EXPECT_EQ(config.bundle.linux_release, bundle.at("linux").at("release").get<std::string>());
    // Other systems' installer values stay with the generator (app_config_reader_test).
    EXPECT_FALSE(ctx().plugin_page_scripts.has_value());
    // The product is built for this origin (the top-level CMakeLists.txt's default).
    EXPECT_EQ(context::service_origin(), "https://brivan.app");
}

// plugin_settings must have as many entries as the file's plugins object, and none of the listed
// names may be present; the lookup is case-sensitive, so "Updater" is also absent. The updater
// entry must be a JSON object.
TEST_F(ProductContextTest, OnlyTheUpdaterHasASectionWithTheKeysOfTheFile) {
    const nlohmann::ordered_json& section = app_json().at("plugins").at("updater");
    const platform::PluginSettings& plugins = ctx().config.plugin_settings;
    ASSERT_EQ(plugins.size(), app_json().at("plugins").size());
    for (const char* name : {"window-state", "single-instance", "autostart", "notification",
                             "opener", "process", "Updater"}) {
        EXPECT_EQ(plugins.count(name), 0u) << name;
    }
    const nlohmann::ordered_json& updater = plugins.at("updater");
    ASSERT_TRUE(updater.is_object());
    // The keys are compared as ordered lists, so the section must keep the file's key order.
    // ordered_json preserves that order on both sides.
    std::vector<std::string> keys;
    for (const auto& [key, value] : updater.items()) {
        keys.push_back(key);
    }
    std::vector<std::string> file_keys;
    for (const auto& [key, value] : section.items()) {
        file_keys.push_back(key);
    }
    EXPECT_EQ(keys, file_keys);
    // The file names the service origin by a marker, which the build replaces.
    nlohmann::ordered_json endpoints = nlohmann::ordered_json::array();
    for (std::string endpoint : section.at("endpoints").get<std::vector<std::string>>()) {
        const std::string marker = "@SERVICE_ORIGIN@";
        if (const auto at = endpoint.find(marker); at != std::string::npos)
            endpoint.replace(at, marker.size(), context::service_origin());
        endpoints.push_back(endpoint);
    }
    EXPECT_EQ(updater["endpoints"], endpoints);
    EXPECT_EQ(updater["pubkey"].get<std::string>(), section.at("pubkey").get<std::string>());
    // The public key must come through unchanged and be 152 characters long.
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(updater["windows"], section.at("windows"));
}

// 32 x 32 pixels at 4 bytes each make 4096 bytes. Byte 3 is the alpha of the top-left pixel. (16 *
// 32 + 16) * 4 + 3 = 2115 is the alpha of the pixel at row 16, column 16.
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

// major, minor and patch are strings. Joined with dots, they must equal both to_string() and the
// file's version, which rules out a pre-release or build part.
TEST_F(ProductContextTest, PackageDetailsAreWhatTheFileSays) {
    const nlohmann::ordered_json& file = app_json();
    const nlohmann::ordered_json& package = file.at("package");
    const platform::PackageDetails& details = ctx().package_details;
    EXPECT_EQ(details.name, file.at("productName").get<std::string>());
    const std::string version = file.at("version").get<std::string>();
    EXPECT_EQ(details.version.to_string(), version);
    EXPECT_EQ(details.version.major + "." + details.version.minor + "." + details.version.patch,
              version);
    EXPECT_TRUE(details.version.pre_release.empty());
    EXPECT_TRUE(details.version.build.empty());
    EXPECT_EQ(details.authors, package.at("authors").get<std::string>());
    EXPECT_EQ(details.description, package.at("description").get<std::string>());
    EXPECT_EQ(details.package_name, package.at("name").get<std::string>());
}

// context_thread_body returns nothing and writes into the optional slot it is given. The slot must
// be set, must hold a success, and that success must carry 17 permission manifests.
TEST(ContextThreadBody, LeavesTheBuiltContextInTheSlot) {
    std::optional<platform::Result<platform::AppContext>> slot;
    context::context_thread_body(context::compiled_embedded_files(), slot);
    ASSERT_TRUE(slot.has_value());
    ASSERT_TRUE(slot->has_value()) << slot->error().message;
    EXPECT_EQ((*slot)->config.product_name, app_json().at("productName").get<std::string>());
    EXPECT_EQ((*slot)->permissions.manifests.size(), 17u);
}

}  // namespace
