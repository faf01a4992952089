// "window-state": remembers the geometry of every window across runs in the window-state file
// of the application configuration folder. The file is read once at initialisation, a window
// gets its saved geometry when it is created, moves and close requests keep the records up
// to date, and the exit event writes the file. The file is also written a moment after the
// window has stopped moving or changing size, so that a run the session ends without an exit
// event (the display gone, a SIGKILL) loses at most that moment.
//
// Hooks run on the main thread. WindowStateMemory, which the service puts into the app's
// state, may be used from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/service.hpp"
#include "services/window_state_file.hpp"
#include "ui/window.hpp"

namespace platform::services {

class WindowStateMemory {
public:
    WindowStateMemory(std::optional<std::filesystem::path> file, StateFlags flags,
                      WindowStateMap loaded);

    const std::optional<std::filesystem::path>& file() const { return m_shared->file; }
    StateFlags flags() const { return m_shared->flags; }

    // Brings every open window's record up to date and writes the file.
    Result<void> save(StateFlags flags) const;
    // Applies the saved record to the window, or records the window when it has none.
    Result<void> restore(Window& window, StateFlags flags) const;

    void track(Window window) const;
    void forget(const std::string& label) const;
    void record_moved(Window& window, PhysicalPosition position) const;
    void update_from(Window& window, StateFlags flags) const;

    std::optional<SavedWindowState> saved(const std::string& label) const;
    std::optional<Window> open_window(const std::string& label) const;

private:
    struct Shared {
        std::mutex mutex;
        std::optional<std::filesystem::path> file;
        StateFlags flags;
        WindowStateMap states;
        std::map<std::string, Window> windows;
        // Labels whose restore is under way: the moves it makes are not the user's.
        std::set<std::string> restoring;
    };
    std::shared_ptr<Shared> m_shared;
};

class WindowStateService final : public Service {
public:
    explicit WindowStateService(StateFlags flags = WINDOW_STATE_FLAGS,
                                std::string file_name = kWindowStateFileName);

    std::string_view name() const override { return "window-state"; }
    Result<void> initialize(App& app, const nlohmann::ordered_json& settings) override;
    bool handle_command(App& app, bridge::Invocation& call) override;
    void on_window_created(App& app, Window& window) override;
    void on_window_event(App& app, Window& window, const WindowEvent& event) override;
    void on_loop_event(App& app, LoopEvent event) override;

    // How long the window must keep still before its new geometry is written.
    static constexpr std::chrono::milliseconds kSettleDelay{1000};

private:
    void save_when_settled();
    void cancel_settled_save();
    static int on_settled(void* self);

    StateFlags m_flags;
    std::string m_file_name;
    std::optional<WindowStateMemory> m_memory;
    // The pending save's timer on the main loop, or 0. Main thread.
    unsigned m_settle_timer = 0;
};

}  // namespace platform::services
