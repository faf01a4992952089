// A desktop service switched on as a plugin: a name, an optional page script, a handler for
// the page's "plugin:<name>|<command>" calls, an initialisation and optional hooks.
// Hooks run on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "bridge/invocation.hpp"
#include "ui/window_event.hpp"

namespace platform::url {
class Url;
}  // namespace platform::url

namespace platform {

class App;
class Window;

enum class LoopEvent { ready, exit };

class Service {
public:
    virtual ~Service() = default;

    // The registered name: the key of the service's settings and the prefix of its commands.
    virtual std::string_view name() const = 0;

    // Script given to every page, after the bridge's own scripts.
    virtual std::optional<std::string> page_script() const { return std::nullopt; }

    // Runs once while the application is built, with the service's settings section (null
    // when there is none). An error stops the start.
    virtual Result<void> initialize(App&, const nlohmann::ordered_json& /*settings*/) { return {}; }

    // A page call of one of the service's commands; false when the command is not its own.
    virtual bool handle_command(App&, bridge::Invocation&) { return false; }

    // A navigation of a web view; false refuses it.
    virtual bool on_navigation(Window&, const url::Url&) { return true; }
    virtual void on_page_load(Window&, const url::Url&) {}
    virtual void on_window_created(App&, Window&) {}
    virtual void on_window_event(App&, Window&, const WindowEvent&) {}
    virtual void on_loop_event(App&, LoopEvent) {}
    // Runs on the relaunch path, just before the new process is started, after the clean-up.
    virtual void before_relaunch(App&) {}
};

}  // namespace platform
