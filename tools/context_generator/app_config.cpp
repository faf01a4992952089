/*
 * Reads the application's JSON configuration into an AppConfigData, opening an ObjectReader for
 * the top level and for each nested object and calling finish on each once its keys are read, so
 * any key the code never asks for is refused. Plugin sections are not interpreted but copied as
 * raw JSON. After the top level is finished, every string inside them has the service origin and
 * host markers replaced. Only then is the updater section checked, so its https test sees the
 * substituted origin.
 */
#include "app_config.hpp"

#include <utility>

namespace generator {

namespace {

constexpr std::string_view kOriginMarker = "@SERVICE_ORIGIN@";
constexpr std::string_view kHostMarker = "@SERVICE_HOST@";

// Each search resumes after the text just put in, so a value that itself holds the marker is not
// replaced again. Example: "@SERVICE_HOST@/x" with host "a.b" becomes "a.b/x", and the next search
// starts at offset 3.
void replace_all(std::string& text, std::string_view marker, std::string_view value) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}

// Puts the build's service origin into every text of a plugin section.
void substitute(Json& value, const ServiceUrl& service) {
    // Walks arrays and objects recursively. Only string values change, so object keys, numbers,
    // booleans and null pass through untouched.
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        replace_all(text, kOriginMarker, service.origin);
        replace_all(text, kHostMarker, service.host);
        value = text;
    } else if (value.is_structured()) {
        for (auto& item : value) {
            substitute(item, service);
        }
    }
}

Result<void> check_updater(Json& updater, const std::optional<std::string>& pubkey_base64,
                           const std::string& file) {
    const std::string where = file + ": plugins.updater";
    if (!updater.is_object()) {
        return platform::fail(where + ": expected an object");
    }
    if (pubkey_base64) {
        updater["pubkey"] = *pubkey_base64;
    }
    auto endpoints = updater.find("endpoints");
    if (endpoints == updater.end() || !endpoints->is_array() || endpoints->empty()) {
        return platform::fail(where + ".endpoints: expected a list of at least one URL");
    }
    for (const Json& endpoint : *endpoints) {
        if (!endpoint.is_string()) {
            return platform::fail(where + ".endpoints: expected URL texts");
        }
        const std::string text = endpoint.get<std::string>();
        // "{{...}}" is the update service's own template syntax; an endpoint of this build is
        // a fixed URL, so such a text could only be a leftover.
        if (text.find("{{") != std::string::npos || text.find("}}") != std::string::npos ||
            text.find("%7B%7B") != std::string::npos) {
            return platform::fail(where + ".endpoints: \"" + text +
                                  "\" holds a template placeholder");
        }
        if (!text.starts_with("https://")) {
            return platform::fail(where + ".endpoints: \"" + text + "\" is not an https URL");
        }
    }
    auto pubkey = updater.find("pubkey");
    if (pubkey == updater.end() || !pubkey->is_string() || pubkey->get<std::string>().empty()) {
        return platform::fail(where + ".pubkey: expected the verification key as base64 text");
    }
    return {};
}

// Reads one entry of "windows". `where` is its "windows[i]" label, so errors name the window's
// place in the list. Width and height are only assigned when present, leaving the struct's
// defaults of 800 and 600 otherwise; a present value that is negative, fractional or above
// 4294967295 is still refused by number.
Result<WindowData> read_window(const Json& value, const std::string& file, std::string where) {
    auto reader = TRY(ObjectReader::open(value, file, std::move(where)));
    WindowData window;
    window.label = TRY(reader.string("label"));
    window.url = TRY(reader.optional_string("url")).value_or("");
    window.title = TRY(reader.optional_string("title")).value_or("");
    if (reader.value("width"))
        window.width = TRY(reader.number("width"));
    if (reader.value("height"))
        window.height = TRY(reader.number("height"));
    window.visible = TRY(reader.boolean("visible", true));
    TRY_VOID(reader.finish());
    return window;
}

// Every nested section is opened with object, which uses an empty object in place of a missing
// key. So a missing "linux" fails on its required "release" as "bundle.linux.release: missing"
// rather than on the section itself. Each inner reader is finished after its own keys, and the
// bundle reader last, once all its keys have been asked for.
Result<BundleData> read_bundle(ObjectReader& bundle) {
    BundleData data;
    data.active = TRY(bundle.boolean("active", false));
    data.icons = TRY(bundle.strings("icons"));
    data.create_update_artifacts = TRY(bundle.boolean("createUpdateArtifacts", false));
    auto linux_settings = TRY(bundle.object("linux"));
    data.linux_release = TRY(linux_settings.string("release"));
    TRY_VOID(linux_settings.finish());

    OtherSystemsBundle& other = data.other_systems;
    auto macos = TRY(bundle.object("macos"));
    other.macos_minimum_system_version = TRY(macos.string("minimumSystemVersion"));
    other.macos_hardened_runtime = TRY(macos.boolean("hardenedRuntime", false));
    auto disk_image = TRY(macos.object("diskImage"));
    DiskImageLayout& layout = other.macos_disk_image;
    // Pairs each required key of "diskImage" with the field it fills, so all six go through the
    // same number check.
    const std::pair<const char*, std::uint64_t*> layout_keys[] = {
        {"windowWidth", &layout.window_width},
        {"windowHeight", &layout.window_height},
        {"appX", &layout.app_x},
        {"appY", &layout.app_y},
        {"applicationsFolderX", &layout.applications_folder_x},
        {"applicationsFolderY", &layout.applications_folder_y},
    };
    for (const auto& [key, value] : layout_keys) {
        *value = TRY(disk_image.number(key));
    }
    TRY_VOID(disk_image.finish());
    TRY_VOID(macos.finish());

    auto ios = TRY(bundle.object("ios"));
    other.ios_minimum_system_version = TRY(ios.string("minimumSystemVersion"));
    TRY_VOID(ios.finish());
    auto android = TRY(bundle.object("android"));
    other.android_min_sdk_version = TRY(android.number("minSdkVersion"));
    TRY_VOID(android.finish());
    auto windows = TRY(bundle.object("windows"));
    other.windows_allow_downgrades = TRY(windows.boolean("allowDowngrades", false));
    other.windows_installer_per_user = TRY(windows.boolean("perUserInstall", false));
    TRY_VOID(windows.finish());
    TRY_VOID(bundle.finish());
    return data;
}

}  // namespace

Result<AppConfigData> read_app_config(const std::filesystem::path& path, const ServiceUrl& service,
                                      const std::optional<std::string>& pubkey_base64) {
    const std::string file = path.string();
    const Json document = TRY(read_json_file(path));
    auto reader = TRY(ObjectReader::open(document, file, ""));
    AppConfigData config;
    config.product_name = TRY(reader.string("productName"));
    config.version = TRY(reader.string("version"));
    config.identifier = TRY(reader.string("identifier"));
    auto package = TRY(reader.object("package"));
    config.package_name = TRY(package.string("name"));
    config.authors = TRY(package.string("authors"));
    config.description = TRY(package.string("description"));
    TRY_VOID(package.finish());
    config.frontend_dir = TRY(reader.string("frontendDist"));

    // An absent "windows" leaves the list empty. A present one must be an array, and each item's
    // errors are located as "windows[i]".
    if (const Json* windows = reader.value("windows")) {
        if (!windows->is_array()) {
            return std::unexpected(reader.error("windows", "expected a list of windows"));
        }
        for (std::size_t i = 0; i < windows->size(); ++i) {
            config.windows.push_back(
                TRY(read_window((*windows)[i], file, "windows[" + std::to_string(i) + "]")));
        }
    }
    // A null "trayIcon" counts as absent, so tray_icon stays empty.
    if (const Json* tray = reader.value("trayIcon"); tray && !tray->is_null()) {
        auto tray_reader = TRY(ObjectReader::open(*tray, file, "trayIcon"));
        TrayData data;
        data.id = TRY(tray_reader.string("id"));
        data.icon_path = TRY(tray_reader.string("iconPath"));
        data.tooltip = TRY(tray_reader.optional_string("tooltip"));
        TRY_VOID(tray_reader.finish());
        config.tray_icon = std::move(data);
    }
    config.content_security_policy = TRY(reader.optional_string("contentSecurityPolicy"));
    config.dev_url = TRY(reader.optional_string("devUrl"));
    config.gtk_app_id = TRY(reader.boolean("gtkAppId", false));
    config.freeze_prototype = TRY(reader.boolean("freezePrototype", false));
    auto bundle = TRY(reader.object("bundle"));
    config.bundle = TRY(read_bundle(bundle));

    // The section is kept as a copy so the markers can be replaced in it; the keys inside each
    // plugin's section are not checked here.
    if (const Json* plugins = reader.value("plugins")) {
        if (!plugins->is_object()) {
            return std::unexpected(reader.error("plugins", "expected an object"));
        }
        config.plugins = *plugins;
    }
    // Finishing before the substitution means an unknown top-level key is reported before any
    // updater error.
    TRY_VOID(reader.finish());

    substitute(config.plugins, service);
    // Example: with no "plugins" key, plugins is still the default empty object, so a given
    // verification key fails here with an error located at "plugins".
    if (config.plugins.contains("updater")) {
        TRY_VOID(check_updater(config.plugins["updater"], pubkey_base64, file));
    } else if (pubkey_base64) {
        return std::unexpected(
            reader.error("plugins", "a verification key was given but there is no \"updater\""));
    }
    return config;
}

}  // namespace generator
