// The generator's reading of the product's configuration file: the packaging values of other
// systems are read and checked into the generator's own record, which the program never sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app_config.hpp"

namespace {

TEST(AppConfigReader, OtherSystemsValuesAreReadIntoTheGeneratorsRecord) {
    const auto service = generator::parse_service_url("https://brivan.app");
    ASSERT_TRUE(service) << service.error().message;
    const auto config = generator::read_app_config(
        std::filesystem::path(BRIVAN_SOURCE_DIR) / "config" / "app.json", *service, std::nullopt);
    ASSERT_TRUE(config) << config.error().message;

    const generator::BundleData& bundle = config->bundle;
    EXPECT_TRUE(bundle.active);
    EXPECT_TRUE(bundle.create_update_artifacts);
    EXPECT_EQ(bundle.linux_release, "1");

    const generator::OtherSystemsBundle& other = bundle.other_systems;
    EXPECT_EQ(other.macos_minimum_system_version, "10.13");
    EXPECT_TRUE(other.macos_hardened_runtime);
    EXPECT_EQ(other.macos_disk_image.window_width, 660u);
    EXPECT_EQ(other.macos_disk_image.window_height, 400u);
    EXPECT_EQ(other.macos_disk_image.app_x, 180u);
    EXPECT_EQ(other.macos_disk_image.app_y, 170u);
    EXPECT_EQ(other.macos_disk_image.applications_folder_x, 480u);
    EXPECT_EQ(other.macos_disk_image.applications_folder_y, 170u);
    EXPECT_EQ(other.ios_minimum_system_version, "15.0");
    EXPECT_EQ(other.android_min_sdk_version, 24u);
    EXPECT_TRUE(other.windows_allow_downgrades);
    EXPECT_TRUE(other.windows_installer_per_user);
}

}  // namespace
