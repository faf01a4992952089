/*
 * Self-tests for X11Windows, which finds windows by title and owner pid and reads their map state,
 * focus and geometry. ForeignWindow creates a plain X window on its own display connection, as
 * another program would, and sets its title and _NET_WM_PID. The tests change that window and wait
 * for X11Windows to see each change. The second test makes sure that querying a destroyed window
 * gives empty or false answers rather than errors.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/x11_windows.hpp"

// Xlib last: its macros must not reach the harness's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// A plain X window made on a connection of its own, as another program's would be.
class ForeignWindow {
public:
    // If the display cannot be opened, the object stays empty and ok() returns false; the other
    // members then must not be called.
    ForeignWindow(const char* title, int x, int y, unsigned width, unsigned height)
        : m_display(XOpenDisplay(nullptr)) {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, width, height,
                                       0, 0, 0);
        XStoreName(m_display, m_window, title);
        // Xlib takes format-32 property data as an array of long, hence the long here.
        const long pid = getpid();
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        // Flushed so the window and its properties reach the server before the other connection
        // looks for them.
        XFlush(m_display);
    }
    // Destroying the window and closing the connection removes the window from the server, which
    // the second test relies on.
    ~ForeignWindow() {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    unsigned long id() const { return m_window; }
    // Each change is flushed at once, because the test waits on another connection for it to
    // appear.
    void map() { XMapWindow(m_display, m_window), XFlush(m_display); }
    void unmap() { XUnmapWindow(m_display, m_window), XFlush(m_display); }
    void focus() {
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XFlush(m_display);
    }

private:
    Display* m_display;
    Window m_window = 0;
};

TEST(X11Windows, FindsAWindowByTitleAndOwnerAndFollowsItsState) {
    auto windows = X11Windows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    EXPECT_FALSE((*windows)->window_manager_running()) << "plain Xvfb runs no window manager";

    ForeignWindow window("Brivan", 40, 30, 640, 480);
    ASSERT_TRUE(window.ok());
    // Matches an exact title and owner pid, waiting up to 5 s.
    auto found = (*windows)->wait_for("Brivan", getpid(), 5s);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, window.id());
    // A window is matched on owner pid as well as title.
    EXPECT_TRUE((*windows)->find("Brivan", getpid() + 1).empty()) << "another owner's pid";
    EXPECT_TRUE((*windows)->find("Brivan Beta").empty()) << "titles match exactly";
    EXPECT_EQ((*windows)->owner_pid(*found), getpid());

    EXPECT_FALSE((*windows)->is_mapped(*found));
    window.map();
    EXPECT_TRUE((*windows)->wait_mapped(*found, 5s));
    auto geometry = (*windows)->geometry(*found);
    ASSERT_TRUE(geometry);
    // No window manager runs, so the window keeps the position and size it was created with.
    EXPECT_EQ(geometry->x, 40);
    EXPECT_EQ(geometry->y, 30);
    EXPECT_EQ(geometry->width, 640u);
    EXPECT_EQ(geometry->height, 480u);

    EXPECT_FALSE((*windows)->has_input_focus(*found));
    window.focus();
    EXPECT_TRUE((*windows)->wait_focused(*found, 5s));

    window.unmap();
    EXPECT_TRUE((*windows)->wait_unmapped(*found, 5s));
}

TEST(X11Windows, AWindowThatIsGoneIsNotAnError) {
    auto windows = X11Windows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    unsigned long id = 0;
    {
        ForeignWindow window("Brivan", 0, 0, 10, 10);
        ASSERT_TRUE(window.ok());
        auto found = (*windows)->wait_for("Brivan", getpid(), 5s);
        ASSERT_TRUE(found);
        id = *found;
    }
    EXPECT_TRUE((*windows)->find("Brivan", getpid()).empty());
    EXPECT_FALSE((*windows)->exists(id));
    EXPECT_FALSE((*windows)->is_mapped(id));
    EXPECT_FALSE((*windows)->geometry(id));
}

}  // namespace
}  // namespace testsupport
