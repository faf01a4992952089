#include "start_page.hpp"

#include <gio/gio.h>

#include <atomic>
#include <memory>

#include "window_presence.hpp"

namespace shell {
namespace {

struct StartPage {
    platform::url::Url url;
    // Set on the main thread by a failed load, taken by whichever retry comes first.
    std::shared_ptr<std::atomic<bool>> lost_to_network;
};

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    if (available)
        retry_start_page(*static_cast<platform::App*>(data));
}

}  // namespace

void watch_start_page(platform::App& app, const platform::url::Url& start_url) {
    app.state().manage(StartPage{start_url, std::make_shared<std::atomic<bool>>(false)});
    // The monitor lives for the process, and so does the handle it is given.
    g_signal_connect_data(
        g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed),
        new platform::App(app),
        [](gpointer data, GClosure*) { delete static_cast<platform::App*>(data); },
        GConnectFlags(0));
}

void note_start_page_failure(const platform::App& app, const std::string& failing_url,
                             platform::LoadFailure failure) {
    auto* start_page = app.state().try_get<StartPage>();
    if (!start_page || failure != platform::LoadFailure::network)
        return;
    auto failing = platform::url::Url::parse(failing_url);
    if (failing && failing->href() == start_page->url.href())
        start_page->lost_to_network->store(true);
}

void retry_start_page(const platform::App& app) {
    auto* start_page = app.state().try_get<StartPage>();
    if (!start_page || !start_page->lost_to_network->exchange(false))
        return;
    // A window that is gone between the look-up and the load has no page to retry.
    if (auto window = app.find_window(kMainLabel))
        (void)window->load_url(start_page->url);
}

}  // namespace shell
