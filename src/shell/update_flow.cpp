#include "update_flow.hpp"

#include <glib.h>

#include <exception>
#include <filesystem>
#include <new>
#include <vector>

#include "app/app_context.hpp"
#include "app_context_build.hpp"
#include "base/async_runtime.hpp"
#include "services/notification.hpp"
#include "updater/fetch_helper.hpp"
#include "updater/install.hpp"
#include "updater/updater.hpp"
#include "updates.hpp"
#include "url/url.hpp"

namespace shell {
namespace {

platform::updater::UpdaterOptions updater_options(const platform::App& app) {
    const auto& details = app.context().package_details;
    platform::updater::UpdaterOptions options;
    options.running_version = details.version;
    options.installed_file = app.launch_environment().installed_file;
    options.user_agent = details.package_name + "/" + details.version.to_string();
    // A check or download that receives nothing for this long fails like any unreachable
    // service: a silent server must not hold a worker of the run time for ever.
    options.stall_timeout = std::chrono::seconds(BRIVAN_UPDATE_STALL_SECONDS);
    // Nor a server that sends a byte now and then: over the same stretch, a request must
    // average this rate or fail the same way.
    options.rate_floor = platform::updater::RateFloor{
        .bytes_per_second = 1024, .window = std::chrono::seconds(BRIVAN_UPDATE_STALL_SECONDS)};
    options.max_package_bytes = BRIVAN_UPDATE_MAX_PACKAGE_BYTES;
#ifdef BRIVAN_TRUSTED_CERTIFICATE
    // The test configuration trusts its loopback fixture service and nothing else.
    options.ca_file = BRIVAN_TRUSTED_CERTIFICATE;
#endif
    return options;
}

std::string service_host() {
    auto origin = platform::url::Url::parse(context::service_origin());
    return origin ? origin->hostname() : std::string(context::service_origin());
}

UpdateOutcome run_check_and_download(const platform::App& app) {
    Updates& updates = updates_state(app);
    {
        std::lock_guard lock(*updates.pending_mutex);
        if (updates.pending) {
            g_debug("no check: %s is downloaded and waits for a restart",
                    updates.pending->update.version.c_str());
            return AlreadyPending{updates.pending->update.version};
        }
    }

    const auto& config = app.state().get<platform::updater::UpdaterConfig>();
    auto updater = platform::updater::make_updater(config, updater_options(app));
    if (!updater) {
        g_warning("no update check: %s", updater.error().message.c_str());
        return CheckFailed{updater.error().message};
    }

    auto release = platform::updater::check_for_update(*updater);
    if (!release) {
        // An offline machine fails every check: the reason is for the one who asks for it.
        g_debug("update check failed: %s", release.error().message.c_str());
        return CheckFailed{kCheckFailedText};
    }
    if (!*release)
        return UpToDate{};

    // No progress is shown: the chunk and completion callbacks do nothing.
    auto bytes = platform::updater::download_update(**release);
    if (!bytes)
        return CheckFailed{kCheckFailedText};

    std::string version = (*release)->version;
    // A menu item's text and sensitivity can always be set.
    (void)updates.install_item.set_text("Restart to update to " + version);
    (void)updates.install_item.set_enabled(true);
    {
        std::lock_guard lock(*updates.pending_mutex);
        updates.pending = PendingUpdate{std::move(**release), std::move(*bytes)};
    }
    return NewlyDownloaded{version};
}

// Nothing in a worker's task may end the program: running out of memory (or any other
// exception a library lets through) in a check is a failed check, and in what is done with
// its outcome an outcome left unshown.
UpdateOutcome guarded_check_and_download(const platform::App& app) {
    try {
        return run_check_and_download(app);
    } catch (const std::exception& e) {
        g_warning("update check failed: %s", e.what());
        return CheckFailed{kCheckFailedText};
    }
}

}  // namespace

void check_and_download(const platform::App& app,
                        std::function<void(const UpdateOutcome&)> on_outcome) {
    SharedRun<UpdateOutcome>& shared = *updates_state(app).check;
    auto guarded = [on_outcome = std::move(on_outcome)](const UpdateOutcome& outcome) {
        try {
            on_outcome(outcome);
        } catch (const std::exception& e) {
            g_warning("an update check's outcome was not delivered: %s", e.what());
        }
    };
    try {
        if (!shared.join(std::move(guarded)))
            return;
    } catch (const std::bad_alloc&) {
        g_warning("out of memory before an update check");
        return;
    }
    shared.finish(guarded_check_and_download(app));
}

namespace {

void show_outcome(const platform::App& app, const UpdateOutcome& outcome, Interactive interactive) {
    const bool asked = interactive == Interactive::yes;
    if (std::holds_alternative<UpToDate>(outcome)) {
        if (!asked)
            return;
        platform::show_desktop_notification(app, "Brivan is up to date",
                                            "You have the latest version, " +
                                                app.context().package_details.version.to_string() +
                                                ".");
    } else if (auto* fresh = std::get_if<NewlyDownloaded>(&outcome)) {
        platform::show_desktop_notification(
            app, "Brivan has an update",
            "Version " + fresh->version +
                " is ready. Choose \"Restart to update\" in the tray menu.");
    } else if (auto* waiting = std::get_if<AlreadyPending>(&outcome)) {
        if (!asked)
            return;
        platform::show_desktop_notification(
            app, "An update is ready",
            "Choose \"Restart to update\" in the tray menu to install Brivan " + waiting->version +
                ".");
    } else if (auto* failed = std::get_if<CheckFailed>(&outcome)) {
        if (!asked)
            return;
        platform::show_desktop_notification(app, "Couldn't check for updates", failed->message);
    }
}

}  // namespace

void check_for_updates(const platform::App& app, Interactive interactive,
                       std::function<void()> then) {
    check_and_download(app,
                       [app, interactive, then = std::move(then)](const UpdateOutcome& outcome) {
                           // First, so that a notification that cannot be shown does not
                           // end the background checks.
                           if (then)
                               then();
                           show_outcome(app, outcome, interactive);
                       });
}

namespace {

void schedule_background_check(platform::App app, std::chrono::steady_clock::duration delay) {
    platform::AsyncRuntime::shared().run_after(delay, [app = std::move(app)] {
        // The interval runs from the end of one check to the start of the next, whether
        // this one ran the check or shared one that was under way.
        check_for_updates(app, Interactive::no,
                          [app] { schedule_background_check(app, CHECK_INTERVAL); });
    });
}

}  // namespace

void start_update_loop(platform::App app) {
    // Opened now, so that every request of this run starts the helper installed with the
    // program that runs, even after an upgrade replaced its file. Without it each check fails
    // and says why; the program runs on.
    std::vector<std::filesystem::path> also;
#ifdef BRIVAN_FETCH_HELPER_FALLBACK
    // The test configuration also runs from copies of its executable in temporary folders
    // (the installs replace them there), where no helper sits beside: they use the build's.
    also.emplace_back(BRIVAN_FETCH_HELPER_FALLBACK);
#endif
    if (auto opened = platform::updater::open_fetch_helper(also); !opened)
        g_warning("no update check can run: %s", opened.error().message.c_str());
    schedule_background_check(std::move(app), FIRST_CHECK_DELAY);
}

void start_tray_check_task(platform::App app) {
    platform::AsyncRuntime::shared().spawn(
        [app = std::move(app)] { check_for_updates(app, Interactive::yes); });
}

void install_pending_update(const platform::App& app) {
    Updates& updates = updates_state(app);
    std::optional<PendingUpdate> pending;
    {
        std::lock_guard lock(*updates.pending_mutex);
        pending.swap(updates.pending);
    }
    if (!pending)
        return;

    auto installed = platform::updater::install_update(pending->update, pending->bytes);
    // The package is freed as soon as the installation has returned, whatever its result.
    pending->bytes = {};
    pending->bytes.shrink_to_fit();
    if (installed) {
        g_debug("restarting into %s", pending->update.version.c_str());
        app.restart();
    }
    platform::show_desktop_notification(app, "Couldn't install the update",
                                        "Download Brivan again from " + service_host() + ".");
}

}  // namespace shell
