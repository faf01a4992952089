// The configuration record as the generator reads it from the application's configuration
// file, with the build's service origin and verification key put in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json_input.hpp"
#include "other_systems.hpp"
#include "service_url.hpp"

namespace generator {

struct WindowData {
    std::string label;
    std::string url;
    std::string title;
    std::uint64_t width = 800;
    std::uint64_t height = 600;
    bool visible = true;
};

struct TrayData {
    std::string id;
    std::string icon_path;
    std::optional<std::string> tooltip;
};

struct BundleData {
    bool active = false;
    std::vector<std::string> icons;
    bool create_update_artifacts = false;
    std::string linux_release;
    // Read and checked, never written out (other_systems.hpp).
    OtherSystemsBundle other_systems;
};

struct AppConfigData {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string authors;
    std::string description;
    std::string frontend_dir;
    std::vector<WindowData> windows;
    std::optional<TrayData> tray_icon;
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_url;
    bool gtk_app_id = false;
    bool freeze_prototype = false;
    BundleData bundle;
    // Each plugin's section, in file order, markers replaced.
    Json plugins = Json::object();
};

// `pubkey_base64`, when given, replaces the updater's "pubkey".
Result<AppConfigData> read_app_config(const std::filesystem::path& file, const ServiceUrl& service,
                                      const std::optional<std::string>& pubkey_base64);

}  // namespace generator
