/*
 * Pure functions on records and snapshots, which the memory calls before it applies steps or while
 * it holds its lock. plan_restore turns a record into window steps and uses the saved position
 * only when the saved rectangle touches a monitor. update_from_window refreshes a record from a
 * full snapshot. record_move follows single move reports and keeps the previous position, which a
 * maximized restore uses.
 */
#include "services/window_state_rules.hpp"

#include <cstdint>

namespace platform::services {

// Example: an 800x600 record at (1900, 100) on one 1920x1080 monitor at (0, 0) has its top-left
// corner inside, so the result is true. At (1920, 100) every corner lies on or past the exclusive
// right edge, so the result is false. With no monitors, the result is false.
bool saved_rectangle_on_monitor(const SavedWindowState& state,
                                const std::vector<MonitorArea>& monitors) {
    // 64-bit arithmetic: a saved edge near the 32-bit limit must not wrap onto a monitor.
    const std::int64_t left = state.x;
    const std::int64_t top = state.y;
    const std::int64_t right = left + state.width;
    const std::int64_t bottom = top + state.height;
    const std::int64_t corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (const MonitorArea& monitor : monitors) {
        const std::int64_t m_left = monitor.x;
        const std::int64_t m_top = monitor.y;
        const std::int64_t m_right = m_left + monitor.width;
        const std::int64_t m_bottom = m_top + monitor.height;
        for (const auto& corner : corners) {
            if (m_left <= corner[0] && corner[0] < m_right && m_top <= corner[1] &&
                corner[1] < m_bottom) {
                return true;
            }
        }
    }
    return false;
}

std::vector<RestoreStep> plan_restore(const SavedWindowState& state, StateFlags flags,
                                      const std::vector<MonitorArea>& monitors) {
    std::vector<RestoreStep> steps;
    if (flags.contains(StateFlag::decorations))
        steps.push_back(SetDecorations{state.decorated});
    // A position off every monitor is skipped, so the window opens where the toolkit places it.
    // When no monitors are reported, the position is never restored.
    if (flags.contains(StateFlag::position) && saved_rectangle_on_monitor(state, monitors)) {
        // prev_x and prev_y hold the position from before the last recorded move, which for a
        // maximized window is the move that maximizing made.
        PhysicalPosition position = state.maximized ? PhysicalPosition{state.prev_x, state.prev_y}
                                                    : PhysicalPosition{state.x, state.y};
        steps.push_back(SetOuterPosition{position});
    }
    // The size is set even for a maximized record, because update_from_window keeps the normal
    // size while the window is maximized; un-maximizing then returns to it.
    if (flags.contains(StateFlag::size)) {
        steps.push_back(SetInnerSize{PhysicalSize{state.width, state.height}});
    }
    if (flags.contains(StateFlag::maximized) && state.maximized)
        steps.push_back(Maximize{});
    // Full screen is set from the record both on and off, while visibility is only ever turned on.
    if (flags.contains(StateFlag::fullscreen))
        steps.push_back(SetFullscreen{state.fullscreen});
    if (flags.contains(StateFlag::visible) && state.visible)
        steps.push_back(Show{});
    return steps;
}

// Restore treats such a record as absent and records the window instead of applying anything.
bool is_unset(const SavedWindowState& state) {
    return state == SavedWindowState{};
}

void update_from_window(SavedWindowState& state, const WindowSnapshot& window, StateFlags flags) {
    if (flags.contains(StateFlag::maximized))
        state.maximized = window.maximized;
    if (flags.contains(StateFlag::fullscreen))
        state.fullscreen = window.fullscreen;
    if (flags.contains(StateFlag::decorations))
        state.decorated = window.decorated;
    if (flags.contains(StateFlag::visible))
        state.visible = window.visible;
    // The flags above are taken even from a maximized or minimized window, while its geometry is
    // not.
    if (window.maximized || window.minimized)
        return;
    // A zero width or height is ignored, so the last good size is kept.
    if (flags.contains(StateFlag::size) && window.inner_size.width > 0 &&
        window.inner_size.height > 0) {
        state.width = window.inner_size.width;
        state.height = window.inner_size.height;
    }
    // A hidden window reports the position it was first asked to take, not where it was
    // last: the moves recorded while it was shown hold the truth.
    if (flags.contains(StateFlag::position) && window.visible) {
        state.x = window.outer_position.x;
        state.y = window.outer_position.y;
    }
}

SavedWindowState record_from_window(const WindowSnapshot& window, StateFlags flags) {
    SavedWindowState state;
    update_from_window(state, window, flags);
    return state;
}

void record_move(SavedWindowState& state, PhysicalPosition position, StateFlags flags) {
    if (!flags.contains(StateFlag::position))
        return;
    // Configure events also come for resizes and re-stacking; a "move" to where the window
    // already is would overwrite the position from before the last real move.
    if (position.x == state.x && position.y == state.y)
        return;
    state.prev_x = state.x;
    state.prev_y = state.y;
    state.x = position.x;
    state.y = position.y;
}

}  // namespace platform::services
