#include "support/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

#include "support/wait.hpp"

namespace testsupport {

namespace {

// Windows come and go while the test looks at them; a BadWindow must not end the test
// program, which Xlib's default handler would do.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

std::optional<std::vector<unsigned char>> read_property(Display* display, Window window,
                                                        const char* name, Atom type, int& format,
                                                        unsigned long& count) {
    Atom actual_type = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type,
                           &format, &count, &remaining, &data) != Success ||
        !data) {
        return std::nullopt;
    }
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    std::vector<unsigned char> bytes(data, data + count * unit);
    XFree(data);
    if (actual_type == 0)
        return std::nullopt;
    return bytes;
}

void visit_tree(Display* display, Window window, int depth,
                const std::function<void(Window)>& visit) {
    visit(window);
    if (depth == 0)
        return;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    std::vector<Window> list(children, children + count);
    if (children)
        XFree(children);
    for (Window child : list)
        visit_tree(display, child, depth - 1, visit);
}

}  // namespace

platform::Result<std::unique_ptr<X11Windows>> X11Windows::open(
    const std::optional<std::string>& name) {
    Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
    if (!display)
        return platform::fail(name ? "cannot open the X display " + *name
                                   : "cannot open the X display (is DISPLAY set?)");
    XSetErrorHandler(ignore_x_error);
    return std::unique_ptr<X11Windows>(new X11Windows(display));
}

X11Windows::~X11Windows() {
    XCloseDisplay(m_display);
}

std::string X11Windows::title(XWindowId window) {
    int format = 0;
    unsigned long count = 0;
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    if (auto name = read_property(m_display, window, "_NET_WM_NAME", utf8, format, count))
        return std::string(name->begin(), name->end());
    char* legacy = nullptr;
    if (XFetchName(m_display, window, &legacy) && legacy) {
        std::string result = legacy;
        XFree(legacy);
        return result;
    }
    return "";
}

std::string X11Windows::window_class(XWindowId window) {
    XClassHint hint{};
    if (!XGetClassHint(m_display, window, &hint))
        return "";
    std::string result = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

std::optional<pid_t> X11Windows::owner_pid(XWindowId window) {
    int format = 0;
    unsigned long count = 0;
    auto value = read_property(m_display, window, "_NET_WM_PID", XA_CARDINAL, format, count);
    if (!value || format != 32 || count < 1)
        return std::nullopt;
    return static_cast<pid_t>(*reinterpret_cast<const long*>(value->data()));
}

std::vector<XWindowId> X11Windows::find(const std::string& title_text, std::optional<pid_t> pid) {
    XSync(m_display, False);
    std::vector<XWindowId> found;
    visit_tree(m_display, DefaultRootWindow(m_display), 3, [&](Window window) {
        if (title(window) != title_text)
            return;
        if (pid && owner_pid(window) != *pid)
            return;
        found.push_back(window);
    });
    return found;
}

std::optional<XWindowId> X11Windows::wait_for(const std::string& title_text,
                                              std::optional<pid_t> pid,
                                              std::chrono::milliseconds timeout) {
    std::optional<XWindowId> window;
    wait_until(
        [&] {
            auto all = find(title_text, pid);
            if (!all.empty())
                window = all.front();
            return window.has_value();
        },
        timeout, 50ms);
    return window;
}

bool X11Windows::exists(XWindowId window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_display, window, &attributes) != 0;
}

bool X11Windows::is_mapped(XWindowId window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

bool X11Windows::wait_mapped(XWindowId window, std::chrono::milliseconds timeout) {
    return wait_until([&] { return is_mapped(window); }, timeout);
}

bool X11Windows::wait_unmapped(XWindowId window, std::chrono::milliseconds timeout) {
    return wait_until([&] { return !is_mapped(window); }, timeout);
}

std::optional<WindowGeometry> X11Windows::geometry(XWindowId window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_display, window, attributes.root, 0, 0, &x, &y, &child))
        return std::nullopt;
    return WindowGeometry{x, y, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height)};
}

bool X11Windows::request_close(XWindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(m_display, window, False, NoEventMask, &event) != 0;
    XFlush(m_display);
    return sent;
}

bool X11Windows::has_input_focus(XWindowId window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // The focus may sit on a child of the window; walk up from it.
    for (Window current = focus; current > PointerRoot;) {
        if (current == window)
            return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, current, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        current = parent;
    }
    return false;
}

bool X11Windows::wait_focused(XWindowId window, std::chrono::milliseconds timeout) {
    return wait_until([&] { return has_input_focus(window); }, timeout);
}

std::vector<std::string> X11Windows::net_wm_state(XWindowId window) {
    int format = 0;
    unsigned long count = 0;
    auto value = read_property(m_display, window, "_NET_WM_STATE", XA_ATOM, format, count);
    std::vector<std::string> names;
    if (!value || format != 32)
        return names;
    const auto* atoms = reinterpret_cast<const Atom*>(value->data());
    for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(m_display, atoms[i]);
        if (!name)
            continue;
        names.emplace_back(name);
        XFree(name);
    }
    return names;
}

bool X11Windows::window_manager_running() {
    // The property names a window of the manager's own; one that ended may leave the
    // property behind, so the window must still exist.
    int format = 0;
    unsigned long count = 0;
    auto value = read_property(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK",
                               XA_WINDOW, format, count);
    if (!value || format != 32 || count < 1)
        return false;
    return exists(static_cast<XWindowId>(*reinterpret_cast<const long*>(value->data())));
}

}  // namespace testsupport
