// Everything the application compiles into itself about itself: the configuration record,
// its files, the default window icon, the package details and the permission tables. The
// application builds one AppContext before the event loop starts and hands it to the
// framework, which owns it for the life of the application.
//
// Threads: built on one thread and moved to the main thread; afterwards everything but
// `permissions` is read-only and may be read from any thread. `permissions` is read under
// the application's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/grant_table.hpp"
#include "app/file_source.hpp"
#include "base/semver.hpp"
#include "ui/window_icon.hpp"

namespace platform {

// A window the framework creates by itself when the event loop is ready.
struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    std::uint32_t width = 800;
    std::uint32_t height = 600;
    bool visible = true;
};

// A tray icon the framework creates by itself while the application is built.
struct TrayIconConfig {
    std::string id;
    std::string icon_path;
    std::optional<std::string> tooltip;
};

// Packaging values. The packaging step reads them; the running program never does. Other
// systems' installer values stay with the generator, which reads and checks them.
struct BundleSettings {
    bool active = false;
    std::vector<std::string> icons;
    std::string linux_release;
    bool create_update_artifacts = false;
};

// Each plugin's section, keyed by the plugin's registered name. A plugin without a section
// is initialised with null.
using PluginSettings = std::map<std::string, nlohmann::ordered_json>;

struct ConfigRecord {
    std::string product_name;
    std::string version;
    std::string identifier;
    // Only the build reads it: the folder whose files became the FileSource.
    std::string frontend_dir;
    std::vector<WindowConfig> windows;
    std::optional<TrayIconConfig> tray_icon;
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_url;
    // On: the identifier becomes the GTK application id.
    bool gtk_app_id = false;
    // On: the page's object prototype is frozen before the bridge scripts run.
    bool freeze_prototype = false;
    BundleSettings bundle;
    PluginSettings plugin_settings;
};

struct PackageDetails {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    ConfigRecord config;
    std::unique_ptr<FileSource> files;
    std::optional<WindowIcon> window_icon;
    PackageDetails package_details;
    acl::GrantTable permissions;
    // Scripts that plugins add to every page, where any do.
    std::optional<std::vector<std::string>> plugin_page_scripts;
};

}  // namespace platform
