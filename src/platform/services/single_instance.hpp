// "single-instance": one instance per user session, guarded by a name on the session bus.
// The first launch owns the name and serves the hand-over method on a thread of its own
// (with its own GLib main context); a later launch hands its arguments and folder over and
// ends with status 0 inside its initialisation, before any window or tray icon exists.
// Without a session bus the program runs unguarded.
//
// The callback runs on the bus thread, never on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/service.hpp"

namespace platform {

class SingleInstanceGuard;

}  // namespace platform

namespace platform::services {

using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> argv, std::string cwd)>;

class SingleInstanceService final : public Service {
public:
    explicit SingleInstanceService(SecondInstanceCallback callback);
    ~SingleInstanceService() override;

    std::string_view name() const override { return "single-instance"; }
    Result<void> initialize(App& app, const nlohmann::ordered_json& settings) override;
    void on_loop_event(App& app, LoopEvent event) override;
    // The new process must find the name free, or it would hand over to this ending one.
    void before_relaunch(App& app) override;

private:
    SecondInstanceCallback m_callback;
    std::unique_ptr<SingleInstanceGuard> m_guard;
};

}  // namespace platform::services
