// Stands in for the desktop's notification server: owns org.freedesktop.Notifications on the
// session bus and records every Notify call with its eight arguments as sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "support/bus_service.hpp"
#include "support/loop_thread.hpp"
#include "support/recorder.hpp"

namespace testsupport {

struct NotifyCall {
    std::string sender;  // the caller's unique bus name
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    // Each hint's value in the D-Bus text form, types included.
    std::vector<std::pair<std::string, std::string>> hints;
    std::int32_t expire_timeout = 0;
    // The whole argument tuple in the D-Bus text form, e.g.
    // "('app', uint32 0, 'app', 'Title', 'Body', @as [], @a{sv} {}, -1)".
    std::string arguments;
    std::uint32_t answered_id = 0;  // the id this double answered
};

class NotificationServerDouble {
public:
    static constexpr const char* kBusName = "org.freedesktop.Notifications";
    static constexpr const char* kObjectPath = "/org/freedesktop/Notifications";

    enum class Answers {
        yes,
        // Notify calls are recorded and never answered, as a hung server would do; the calls
        // are failed when the double goes.
        never,
    };

    // `capabilities` is what GetCapabilities answers: "body-markup" among them says that the
    // server reads markup in a body, as dunst and most servers do.
    static platform::Result<std::unique_ptr<NotificationServerDouble>> create(
        Answers answers = Answers::yes, std::vector<std::string> capabilities = {"body"});
    ~NotificationServerDouble();

    // Notify calls in arrival order. Ids are answered from 1 up.
    std::vector<NotifyCall> calls() const { return m_calls.all(); }
    std::optional<NotifyCall> wait_for_call(const std::function<bool(const NotifyCall&)>& matches,
                                            std::chrono::milliseconds timeout) const {
        return m_calls.wait_for(matches, timeout);
    }
    std::optional<std::vector<NotifyCall>> wait_for_calls(std::size_t count,
                                                          std::chrono::milliseconds timeout) const {
        return m_calls.wait_for_count(count, timeout);
    }
    void clear() { m_calls.clear(); }
    // How often GetCapabilities was called.
    std::size_t capability_questions() const { return m_capability_questions; }

private:
    NotificationServerDouble() = default;
    void on_method(GDBusMethodInvocation* invocation, const std::string& sender,
                   const std::string& method, GVariant* parameters);

    Answers m_answers = Answers::yes;
    std::vector<std::string> m_capabilities;
    std::atomic<std::size_t> m_capability_questions{0};
    std::vector<GDBusMethodInvocation*> m_unanswered;  // touched on m_loop's thread only
    LoopThread m_loop;
    std::unique_ptr<BusService> m_service;
    Recorder<NotifyCall> m_calls;
    std::atomic<std::uint32_t> m_next_id{1};
};

}  // namespace testsupport
