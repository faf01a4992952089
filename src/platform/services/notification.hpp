// Desktop notifications: the "notification" service and the operation the shell calls. A
// notification is one Notify call on the session bus, sent asynchronously in the background
// (never on a worker of the async run time, whose tasks it must not hold up) and never awaited: no
// caller learns whether it was shown. Any thread.
#pragma once

#include <optional>
#include <string>

#include "app/service.hpp"

namespace platform {

// One notification with this title and body, through the application's Notifier. Without
// the notification service (which the program always registers) nothing is shown.
void show_desktop_notification(const App& app, std::string title, std::string body);

// What the notification service puts into the app's state: the running executable's file
// name, read once when the service starts, which names the sender and its icon.
class Notifier {
public:
    explicit Notifier(std::string executable_name)
        : m_executable_name(std::move(executable_name)) {}
    void show(std::string title, std::string body) const;
    const std::string& executable_name() const { return m_executable_name; }

private:
    std::string m_executable_name;
};

}  // namespace platform

namespace platform::services {

// Its page script replaces the page's Notification with calls through the bridge.
class NotificationService final : public Service {
public:
    NotificationService();

    std::string_view name() const override { return "notification"; }
    std::optional<std::string> page_script() const override { return m_page_script; }
    Result<void> initialize(App& app, const nlohmann::ordered_json& settings) override;

private:
    std::optional<std::string> m_page_script;
};

}  // namespace platform::services
