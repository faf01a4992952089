/*
 * Keeps every window's geometry in a lock-protected record map that copies of WindowStateMemory
 * share, and drives that map from the service's hooks. A created window is tracked and then
 * restored: restore either applies the steps planned from the saved record one by one, or, when
 * there is no record, snapshots the window into a fresh one. Moves update the record as they
 * arrive, close requests take a snapshot, and a destroyed window stops being tracked while its
 * record stays. Each save snapshots the tracked windows, copies the map under the lock and writes
 * the file outside it, either after a settle timer on the main loop or at exit.
 */
#include "services/window_state.hpp"

#include <glib.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "app/state_store.hpp"
#include "services/window_state_rules.hpp"

namespace platform::services {
namespace {

// Reads every property the rules use. The first getter that fails makes the whole snapshot fail,
// so a half-read window never reaches a record.
Result<WindowSnapshot> read_window(const Window& window) {
    WindowSnapshot snapshot;
    snapshot.maximized = TRY(window.is_maximized());
    snapshot.minimized = TRY(window.is_minimized());
    snapshot.fullscreen = TRY(window.is_fullscreen());
    snapshot.decorated = TRY(window.is_decorated());
    snapshot.visible = TRY(window.is_visible());
    snapshot.inner_size = TRY(window.inner_size());
    snapshot.outer_position = TRY(window.outer_position());
    return snapshot;
}

// Carries out one planned step by dispatching on the variant's alternative. Each branch forwards
// to the matching window call and returns that call's result.
Result<void> apply_step(Window& window, const RestoreStep& step) {
    return std::visit(
        [&](const auto& op) -> Result<void> {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, SetDecorations>)
                return window.set_decorations(op.on);
            if constexpr (std::is_same_v<Op, SetOuterPosition>) {
                return window.set_outer_position(op.position);
            }
            if constexpr (std::is_same_v<Op, SetInnerSize>)
                return window.set_inner_size(op.size);
            if constexpr (std::is_same_v<Op, Maximize>)
                return window.maximize();
            if constexpr (std::is_same_v<Op, SetFullscreen>)
                return window.set_fullscreen(op.on);
            if constexpr (std::is_same_v<Op, Show>)
                return window.show();
        },
        step);
}

// Takes the flags from a call body such as {"flags": 3}, which gives size and position only. A
// missing body, a body that is not an object, an absent key or a value that is not an unsigned
// number gives the fallback instead.
StateFlags flags_argument(const bridge::Invocation& call, StateFlags fallback) {
    const auto* body = std::get_if<bridge::Json>(&call.body);
    if (!body || !body->is_object())
        return fallback;
    auto it = body->find("flags");
    if (it == body->end() || !it->is_number_unsigned())
        return fallback;
    return StateFlags{it->get<std::uint32_t>()};
}

}  // namespace

// Copies of the memory share one Shared block, so each copy sees the same records, tracked
// windows, restoring labels and mutex.
WindowStateMemory::WindowStateMemory(std::optional<std::filesystem::path> file, StateFlags flags,
                                     WindowStateMap loaded)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->file = std::move(file);
    m_shared->flags = flags;
    m_shared->states = std::move(loaded);
}

// Keyed by label: tracking a window whose label is already present replaces the earlier handle.
void WindowStateMemory::track(Window window) const {
    std::lock_guard lock(m_shared->mutex);
    m_shared->windows.insert_or_assign(window.label(), std::move(window));
}

void WindowStateMemory::forget(const std::string& label) const {
    std::lock_guard lock(m_shared->mutex);
    m_shared->windows.erase(label);
}

// Returns a copy of the record, so the caller can use it after the lock is released.
std::optional<SavedWindowState> WindowStateMemory::saved(const std::string& label) const {
    std::lock_guard lock(m_shared->mutex);
    auto it = m_shared->states.find(label);
    if (it == m_shared->states.end())
        return std::nullopt;
    return it->second;
}

// Returns a copy of the handle for the same reason, so window calls on it run without the lock.
std::optional<Window> WindowStateMemory::open_window(const std::string& label) const {
    std::lock_guard lock(m_shared->mutex);
    auto it = m_shared->windows.find(label);
    if (it == m_shared->windows.end())
        return std::nullopt;
    return it->second;
}

// The record is copied out before any window call, so the lock is never held during one. A record
// equal to the default counts as no record.
Result<void> WindowStateMemory::restore(Window& window, StateFlags flags) const {
    const std::string& label = window.label();
    std::optional<SavedWindowState> record = saved(label);
    if (!record || is_unset(*record)) {
        // The window reads no lock-protected state, and the lock is never held across a window
        // call: a getter from another thread waits for the main thread.
        WindowSnapshot snapshot = TRY(read_window(window));
        // Records the window's current geometry under the given flags and applies nothing to the
        // window.
        std::lock_guard lock(m_shared->mutex);
        m_shared->states[label] = record_from_window(snapshot, flags);
        return {};
    }

    // The monitors are read before the label is marked, so a failure here leaves nothing in
    // restoring.
    std::vector<MonitorArea> monitors = TRY(window.monitors());
    {
        std::lock_guard lock(m_shared->mutex);
        // While the label is in restoring, record_moved ignores the moves that the steps below
        // cause.
        m_shared->restoring.insert(label);
    }
    Result<void> outcome;
    // Steps run in plan order and stop at the first failure. The later steps are skipped and that
    // failure is returned.
    for (const RestoreStep& step : plan_restore(*record, flags, monitors)) {
        outcome = apply_step(window, step);
        if (!outcome)
            break;
    }
    // The label leaves restoring after success and failure alike, so the user's later moves are
    // recorded again.
    std::lock_guard lock(m_shared->mutex);
    m_shared->restoring.erase(label);
    return outcome;
}

// Checks the memory's own flags, not a caller's: when those flags lack position, no move is kept.
void WindowStateMemory::record_moved(Window& window, PhysicalPosition position) const {
    if (!m_shared->flags.contains(StateFlag::position))
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->restoring.contains(window.label()))
            return;
    }
    // A minimized window reports where the desktop parked it, not where the user left it.
    auto minimized = window.is_minimized();
    // A failing getter is treated like a minimized window, and the move is dropped.
    if (!minimized || *minimized)
        return;
    std::lock_guard lock(m_shared->mutex);
    // operator[] creates a default record for a label seen for the first time, and record_move
    // then fills its position.
    record_move(m_shared->states[window.label()], position, m_shared->flags);
}

// A window whose snapshot cannot be read keeps its record unchanged, and the error is not
// reported.
void WindowStateMemory::update_from(Window& window, StateFlags flags) const {
    auto snapshot = read_window(window);
    if (!snapshot)
        return;
    std::lock_guard lock(m_shared->mutex);
    update_from_window(m_shared->states[window.label()], *snapshot, flags);
}

// Windows are copied out of the map so that their getters run without the lock.
Result<void> WindowStateMemory::save(StateFlags flags) const {
    std::vector<Window> windows;
    {
        std::lock_guard lock(m_shared->mutex);
        for (const auto& [label, window] : m_shared->windows)
            windows.push_back(window);
    }
    for (Window& window : windows)
        update_from(window, flags);
    // Checked after the refresh, so the records stay current even when there is nowhere to write
    // them.
    if (!m_shared->file)
        return fail("no configuration folder for the window state");
    WindowStateMap states;
    {
        std::lock_guard lock(m_shared->mutex);
        // The map is copied so that the file is written without holding the lock.
        states = m_shared->states;
    }
    return save_window_state(*m_shared->file, states);
}

WindowStateService::WindowStateService(StateFlags flags, std::string file_name)
    : m_flags(flags), m_file_name(std::move(file_name)) {}

// Without a configuration base the file is empty: nothing is loaded, and every later save fails
// with the no-folder message, while restores still use the records made in this run.
Result<void> WindowStateService::initialize(App& app, const nlohmann::ordered_json&) {
    auto file = window_state_path(app.context().config.identifier, m_file_name);
    WindowStateMap loaded = file ? load_window_state(*file) : WindowStateMap{};
    m_memory.emplace(std::move(file), m_flags, std::move(loaded));
    app.state().manage(*m_memory);
    return {};
}

// Returns false before initialize and for commands it does not handle, so another service can take
// them. Every command it handles is answered through the resolver.
bool WindowStateService::handle_command(App& app, bridge::Invocation& call) {
    if (!m_memory)
        return false;
    if (call.command == "filename") {
        call.resolver.resolve(m_file_name);
        return true;
    }
    if (call.command == "save_window_state") {
        auto saved = m_memory->save(flags_argument(call, m_flags));
        if (saved) {
            call.resolver.resolve(nullptr);
        } else {
            call.resolver.reject_text(saved.error().message);
        }
        return true;
    }
    if (call.command == "restore_state") {
        const auto* body = std::get_if<bridge::Json>(&call.body);
        std::string label;
        // A missing or non-string label stays empty and is looked up as it is.
        if (body && body->is_object() && body->contains("label") && (*body)["label"].is_string()) {
            label = (*body)["label"].get<std::string>();
        }
        auto window = app.find_window(label);
        if (!window) {
            call.resolver.reject_text("window not found");
            return true;
        }
        auto restored = m_memory->restore(*window, flags_argument(call, m_flags));
        if (restored) {
            call.resolver.resolve(nullptr);
        } else {
            call.resolver.reject_text(restored.error().message);
        }
        return true;
    }
    return false;
}

// Tracking comes before the restore, so the window's record is saved even when the restore fails.
void WindowStateService::on_window_created(App&, Window& window) {
    if (!m_memory)
        return;
    m_memory->track(window);
    // A window that cannot be restored still opens; its record fills from it at the exit.
    if (auto restored = m_memory->restore(window, m_flags); !restored) {
        g_warning("the saved state of the window \"%s\" was not applied: %s",
                  window.label().c_str(), restored.error().message.c_str());
    }
}

void WindowStateService::on_window_event(App&, Window& window, const WindowEvent& event) {
    if (!m_memory)
        return;
    // A resize only schedules a save because the size is read from the window at save time. A
    // destroyed window is forgotten, but its record stays for the file.
    switch (event.kind) {
        case WindowEvent::Kind::moved:
            m_memory->record_moved(window, event.position);
            save_when_settled();
            break;
        case WindowEvent::Kind::resized:
            save_when_settled();
            break;
        case WindowEvent::Kind::close_requested:
            // The close request may be the last moment the window can still be read, so its record
            // is refreshed now.
            m_memory->update_from(window, m_flags);
            save_when_settled();
            break;
        case WindowEvent::Kind::destroyed:
            m_memory->forget(window.label());
            break;
        default:
            break;
    }
}

void WindowStateService::save_when_settled() {
    // A drag or a resize sends a stream of events: each one starts the wait again, so the file
    // is written once the window is still, not for every step.
    cancel_settled_save();
    // The service pointer is passed as the timer's data, and the returned source id is kept so the
    // next event or the exit can remove the pending save.
    m_settle_timer = g_timeout_add(static_cast<guint>(kSettleDelay.count()), on_settled, this);
}

// Resetting the id to 0 keeps g_source_remove from being called again for a source already
// removed.
void WindowStateService::cancel_settled_save() {
    if (m_settle_timer != 0)
        g_source_remove(m_settle_timer);
    m_settle_timer = 0;
}

int WindowStateService::on_settled(void* self) {
    auto* service = static_cast<WindowStateService*>(self);
    // Cleared first because returning G_SOURCE_REMOVE ends this source, and a later cancel must
    // not remove an id that no longer exists.
    service->m_settle_timer = 0;
    // Like the exit's save: a failure leaves the last good file, and the next save tries again.
    if (auto saved = service->m_memory->save(service->m_flags); !saved)
        g_warning("the window state was not saved: %s", saved.error().message.c_str());
    return G_SOURCE_REMOVE;
}

// The pending timer is cancelled, so the file is written once here with the final geometry.
void WindowStateService::on_loop_event(App&, LoopEvent event) {
    if (event != LoopEvent::exit || !m_memory)
        return;
    cancel_settled_save();
    // A failed save leaves the last good file, which the next run starts from.
    if (auto saved = m_memory->save(m_flags); !saved)
        g_warning("the window state was not saved at exit: %s", saved.error().message.c_str());
}

}  // namespace platform::services
