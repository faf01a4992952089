#include "setup.hpp"

#include <sys/stat.h>

#include <glib.h>

#include <filesystem>

#include "app/app_context.hpp"
#include "app_context_build.hpp"
#include "base/folders.hpp"
#include "base/xdg.hpp"
#include "downloads.hpp"
#include "services/atomic_file.hpp"
#include "services/autostart.hpp"
#include "start_page.hpp"
#include "tray_icon.hpp"
#include "tray_menu.hpp"
#include "ui/tray.hpp"
#include "ui/webview_window_builder.hpp"
#include "update_flow.hpp"
#include "updates.hpp"
#include "web_policies.hpp"
#include "window_presence.hpp"

namespace shell {

bool start_hidden(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--hidden")
            return true;
    }
    return false;
}

namespace {

platform::TrayBuilder new_main_tray_builder() {
    return platform::TrayBuilder(kMainLabel);
}

platform::TrayBuilder& apply_tray_tooltip(platform::TrayBuilder& builder) {
    return builder.tooltip(std::string("Brivan"));
}

// Turns on start at login the first time the program runs, and leaves a marker so that later
// starts respect the user's own choice. True when it tried to turn it on.
bool first_run_login_item(platform::App& app) {
    auto base = platform::config_base_dir();
    if (!base)
        return false;
    auto folder = *base / app.context().config.identifier;
    auto marker = folder / "login-item-set";
    struct stat info;
    if (::stat(marker.c_str(), &info) == 0)
        return false;

    if (auto enabled = app.state().get<platform::Autostart>().enable(); !enabled)
        g_warning("start at login was not turned on: %s", enabled.error().message.c_str());
    // Without the marker the next start turns start at login on again, also after the user
    // has turned it off.
    if (auto error = platform::create_own_folders(folder)) {
        g_warning("the first-run marker's folder %s was not made: %s", folder.c_str(),
                  error.message().c_str());
        return true;
    }
    if (auto written = platform::write_file_atomically(marker, "1"); !written)
        g_warning("the first-run marker was not written: %s", written.error().message.c_str());
    return true;
}

// The main web view's listeners; each holds its own handle to the application.
platform::WebViewPolicies main_web_view_policies(const platform::App& app) {
    platform::WebViewPolicies policies;
    policies.on_navigation = [app](const platform::url::Url& url,
                                   const platform::NavigationRequester& requester) {
        return handle_navigation(app, url, requester);
    };
    policies.on_new_window = [app](platform::url::Url url, platform::NewWindowFeatures features) {
        return handle_new_window(app, std::move(url), features);
    };
    policies.on_permission_request = [app](const std::optional<platform::url::Url>& page,
                                           platform::PermissionRequestKind kind) {
        std::optional<platform::acl::PageOrigin> origin;
        if (page)
            origin = app.page_origin(*page);
        return handle_permission_request(origin, kind);
    };
    policies.on_download_request = [app](platform::DownloadRequest& request) {
        return handle_download_request(app, request);
    };
    policies.on_download_completion = [app](const platform::DownloadCompletion& completion) {
        handle_download_completion(app, completion);
    };
    policies.on_load_failed = [app](const std::string& failing_url, platform::LoadFailure failure) {
        note_start_page_failure(app, failing_url, failure);
    };
    return policies;
}

}  // namespace

platform::Result<void> setup_app(platform::App& app) {
    using platform::Checked;
    using platform::Enabled;
    using platform::MenuItem;

    const bool hidden = start_hidden(app.launch_environment().args);
    // Read before anything is made: a refusal leaves nothing behind.
    std::string start_text = std::string(context::service_origin()) + "/?source=app";
    auto start_url = platform::url::Url::parse(start_text);
    if (!start_url)
        return platform::fail("BRIVAN_URL is a URL: " + start_url.error().message);

    auto open = TRY(MenuItem::create(app, "open", "Open Brivan", Enabled::yes));
    auto login_on = app.state().get<platform::Autostart>().is_enabled();
    bool login_checked = login_on && *login_on;
    auto login = TRY(MenuItem::create_check(app, "login", "Open at login", Enabled::yes,
                                            login_checked ? Checked::yes : Checked::no));
    auto check = TRY(MenuItem::create(app, "check", "Check for updates", Enabled::yes));
    auto install = TRY(MenuItem::create(app, "install", "Restart to update", Enabled::no));
    auto quit = TRY(MenuItem::create(app, "quit", "Quit Brivan", Enabled::yes));
    auto first_separator = TRY(MenuItem::separator(app));
    auto second_separator = TRY(MenuItem::separator(app));
    auto menu = TRY(platform::Menu::create(
        app, {open, first_separator, login, check, install, second_separator, quit}));

    manage_updates(app, Updates{install, std::make_unique<std::mutex>(), std::nullopt});

    auto icon = TRY(platform::RgbaImage::decode(tray_icon_png()));
    auto tray_builder = new_main_tray_builder();
    tray_builder.icon(std::move(icon)).icon_as_template(false);
    apply_tray_tooltip(tray_builder)
        .menu(menu)
        .show_menu_on_left_click(false)
        .on_tray_icon_event(handle_tray_click);
    TRY(std::move(tray_builder).build(app));
    app.add_menu_event_listener(
        [login](platform::App& menu_app, const std::string& id) {
            handle_tray_menu(login, menu_app, id);
        });

    watch_start_page(app, *start_url);
    platform::WebViewWindowBuilder window_builder(app, kMainLabel, *start_url);
    window_builder.title("Brivan")
        .inner_size(1280, 820)
        .min_inner_size(880, 560)
        .visible(hidden ? platform::Visibility::hidden : platform::Visibility::shown)
        .background_throttling(platform::BackgroundThrottling::disabled)
        .policies(main_web_view_policies(app));
    TRY(std::move(window_builder).build());

    // "login" was made from the state before the first run turned start at login on. Its mark
    // follows the state read back, as after a choice in the tray, so that a new user neither
    // sees the opposite of the truth nor turns it off by choosing to turn it on. An error of
    // that read keeps the mark as created.
    if (first_run_login_item(app)) {
        // Only a plain item refuses a check mark.
        if (auto on = app.state().get<platform::Autostart>().is_enabled())
            (void)login.set_checked(*on);
    }
    start_update_loop(app);
    return {};
}

}  // namespace shell
