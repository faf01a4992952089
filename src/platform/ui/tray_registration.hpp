// Keeps the tray item listed by the desktop's status-notifier watcher. The indicator library
// registers its item when a watcher appears, once: a panel that restarts and takes the
// watcher's name before it serves its object refuses that one try, and the icon would stay
// away for the rest of the run. So whenever the name gets a new owner, a moment later the
// watcher is asked whether it lists the item, and the item is registered again, from the
// connection that serves it, until it is listed. Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

class TrayRegistration {
public:
    // How long after a watcher appears the first look is taken: long enough for the library's
    // own registration to have arrived.
    static constexpr std::chrono::milliseconds kFirstLook{1000};
    // The wait between further tries doubles up to this.
    static constexpr std::chrono::milliseconds kLongestWait{30000};

    // Watches for the item at `item_path` on `bus` (the connection the library exports it
    // on). Null when there is no bus.
    static std::unique_ptr<TrayRegistration> start(GDBusConnection* bus, std::string item_path);
    ~TrayRegistration();

    TrayRegistration(const TrayRegistration&) = delete;
    TrayRegistration& operator=(const TrayRegistration&) = delete;

    // The watch's own state, shared with the calls under way. Internal.
    struct State;

private:
    explicit TrayRegistration(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The object path at which the indicator library exports the item of `indicator_id`.
std::string indicator_item_path(const std::string& indicator_id);

}  // namespace platform
