// The decisions of the window-state memory, kept apart from the windows they act on so that
// they can be checked without a display: which steps a restore takes, when a saved position
// is still on a monitor, and how a record follows its window. Any thread.
#pragma once

#include <variant>
#include <vector>

#include "services/window_state_file.hpp"
#include "ui/window.hpp"

namespace platform::services {

// What the memory reads from a window in one go.
struct WindowSnapshot {
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool visible = true;
    PhysicalSize inner_size;
    PhysicalPosition outer_position;
};

// One window operation of a restore, in the order they are carried out.
struct SetDecorations {
    bool on;
    bool operator==(const SetDecorations&) const = default;
};
struct SetOuterPosition {
    PhysicalPosition position;
    bool operator==(const SetOuterPosition& other) const {
        return position.x == other.position.x && position.y == other.position.y;
    }
};
struct SetInnerSize {
    PhysicalSize size;
    bool operator==(const SetInnerSize& other) const {
        return size.width == other.size.width && size.height == other.size.height;
    }
};
struct Maximize {
    bool operator==(const Maximize&) const = default;
};
struct SetFullscreen {
    bool on;
    bool operator==(const SetFullscreen&) const = default;
};
struct Show {
    bool operator==(const Show&) const = default;
};
using RestoreStep =
    std::variant<SetDecorations, SetOuterPosition, SetInnerSize, Maximize, SetFullscreen, Show>;

// True when one corner of the saved rectangle lies on one of the monitors (left edge and top
// edge inclusive, right and bottom exclusive).
bool saved_rectangle_on_monitor(const SavedWindowState& state,
                                const std::vector<MonitorArea>& monitors);

// The operations that bring a window to `state`. A maximized window is placed at its position
// from before the maximizing move, so that un-maximizing it later lands where it was.
std::vector<RestoreStep> plan_restore(const SavedWindowState& state, StateFlags flags,
                                      const std::vector<MonitorArea>& monitors);

// The default record stands for "nothing saved yet".
bool is_unset(const SavedWindowState& state);

// Brings the record up to date with the window, for a close request and for the save. Size
// and position of a maximized or minimized window are not its normal geometry and are kept,
// and so is the position of a hidden one, which the toolkit does not know.
void update_from_window(SavedWindowState& state, const WindowSnapshot& window, StateFlags flags);

// A fresh record for a window that had none.
SavedWindowState record_from_window(const WindowSnapshot& window, StateFlags flags);

// A move of the window to `position`, remembering where it was before. A report of the
// position the record already holds is no move.
void record_move(SavedWindowState& state, PhysicalPosition position, StateFlags flags);

}  // namespace platform::services
