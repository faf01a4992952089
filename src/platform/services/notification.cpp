/*
 * Wires the "notification" service: initialize stores a Notifier holding the executable name, and
 * show_desktop_notification looks it up and hands a built Notify call to the background sender.
 */
#include "services/notification.hpp"

#include "app/app.hpp"
#include "bridge/script_template.hpp"
#include "bridge/scripts.hpp"
#include "services/executable.hpp"
#include "services/notify_call.hpp"

namespace platform {
namespace {

// argv[0] is consulted only when /proc/self/exe cannot be read; with no arguments the fallback is
// empty.
std::string executable_name_of(const App& app) {
    const auto& args = app.launch_environment().args;
    return running_executable_name(args.empty() ? std::string() : args.front());
}

}  // namespace

void show_desktop_notification(const App& app, std::string title, std::string body) {
    // Without a Notifier in the state, for example before initialize, the call does nothing.
    if (const Notifier* notifier = app.state().try_get<Notifier>())
        notifier->show(std::move(title), std::move(body));
}

void Notifier::show(std::string title, std::string body) const {
    send_notification(make_notify_call(m_executable_name, std::move(title), std::move(body)));
}

}  // namespace platform

namespace platform::services {

// The page script is rendered once, at construction, with its windows placeholder set to false.
NotificationService::NotificationService()
    : m_page_script(bridge::render_script_template(bridge::notification_service_script(),
                                           {{"__TEMPLATE_windows__", "false"}})) {}

Result<void> NotificationService::initialize(App& app, const nlohmann::ordered_json&) {
    app.state().manage(Notifier(executable_name_of(app)));
    return {};
}

}  // namespace platform::services
