// Window-state memory in the real program: the geometry saved in ".window-state.json" comes
// back at the next start, moves are recorded, and "Quit Brivan" writes the file, as does the
// session's signal; a window that has settled is written while the program runs.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/brivan_paths.hpp"
#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tray_menu_client.hpp"
#include "support/wait.hpp"
#include "support/window_manager.hpp"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Asks the window manager to maximize the window, as its maximize button does.
bool request_maximize(XWindowId window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;  // from an application
    bool sent = XSendEvent(display, DefaultRootWindow(display), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

bool has_state(const std::vector<std::string>& state, const char* name) {
    return std::find(state.begin(), state.end(), name) != state.end();
}

struct Record {
    unsigned width = 0, height = 0;
    int x = 0, y = 0, prev_x = 0, prev_y = 0;
    bool maximized = false, visible = true, decorated = true, fullscreen = false;
};

// The file exactly as the program writes it.
std::string state_file(const Record& r) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return "{\n  \"main\": {\n    \"width\": " + std::to_string(r.width) +
           ",\n    \"height\": " + std::to_string(r.height) +
           ",\n    \"x\": " + std::to_string(r.x) + ",\n    \"y\": " + std::to_string(r.y) +
           ",\n    \"prev_x\": " + std::to_string(r.prev_x) +
           ",\n    \"prev_y\": " + std::to_string(r.prev_y) +
           ",\n    \"maximized\": " + flag(r.maximized) + ",\n    \"visible\": " + flag(r.visible) +
           ",\n    \"decorated\": " + flag(r.decorated) +
           ",\n    \"fullscreen\": " + flag(r.fullscreen) + "\n  }\n}";
}

class WindowStateTest : public E2eTest {
protected:
    std::filesystem::path file() const { return window_state_file(m_home.path()); }

    ProgramRun* start_in_home(std::vector<std::string> args = {}) {
        ProgramOptions options;
        options.home = m_home.path();
        options.args = std::move(args);
        return start(options);
    }

    std::unique_ptr<TrayMenuClient> tray() {
        auto item = watcher().wait_for_item(kStartTimeout);
        if (!item)
            return nullptr;
        auto client = TrayMenuClient::connect(*item);
        if (!client)
            return nullptr;
        auto entries = (*client)->wait_for_entries(
            [](const std::vector<TrayMenuEntry>& listed) { return listed.size() >= 7; }, 30s);
        if (!entries)
            return nullptr;
        return std::move(*client);
    }

    void quit(ProgramRun& run) {
        auto client = tray();
        ASSERT_TRUE(client) << "no tray menu";
        ASSERT_TRUE(client->click("Quit Brivan"));
        auto status = run.wait_exit(30s);
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->code, 0) << status->describe();
    }

    // Moves the main window as a window manager would, and quits once the move is seen.
    void move_and_quit(ProgramRun& run, int x, int y) {
        ASSERT_NO_FATAL_FAILURE(move(run, x, y));
        // The move's configure event reaches the program a moment after the X server has it.
        std::this_thread::sleep_for(300ms);
        quit(run);
    }

    // Moves the main window as a window manager would, and waits until the X server has it.
    void move(ProgramRun& run, int x, int y) {
        auto window = wait_for_main_window(run);
        ASSERT_TRUE(window);
        std::string move = "xdotool windowmove " + std::to_string(*window) + " " +
                           std::to_string(x) + " " + std::to_string(y);
        ASSERT_EQ(std::system(move.c_str()), 0);
        ASSERT_TRUE(settled_geometry(run, [x](const WindowGeometry& g) { return g.x == x; }));
    }

    // The mapped main window's geometry, once it has settled at `expected` (or the last seen).
    std::optional<WindowGeometry> settled_geometry(
        ProgramRun& run, std::function<bool(const WindowGeometry&)> done) {
        auto window = wait_for_main_window(run);
        if (!window || !x11().wait_mapped(*window, 10s))
            return std::nullopt;
        std::optional<WindowGeometry> last;
        wait_until(
            [&] {
                last = x11().geometry(*window);
                return last && done(*last);
            },
            10s);
        return last;
    }

    TempDir m_home{"brivan-home"};
};

TEST_F(WindowStateTest, TheSavedGeometryReturnsAndAMoveIsWrittenAtQuit) {
    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    auto geometry = settled_geometry(*run, [](const WindowGeometry& g) {
        return g.x == 200 && g.y == 150 && g.width == 1000 && g.height == 700;
    });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 200);
    EXPECT_EQ(geometry->y, 150);
    EXPECT_EQ(geometry->width, 1000u);
    EXPECT_EQ(geometry->height, 700u);

    move_and_quit(*run, 400, 300);
    EXPECT_EQ(read_file(file()), state_file({1000, 700, 400, 300, 200, 150}));
}

// The session ends a program in the tray with a signal (log-out, systemd, a closed terminal),
// never through its menu: that ends it as "Quit Brivan" does, with the window's new place
// saved, the tray icon and its folder gone, and status 0.
TEST_F(WindowStateTest, TheSessionsSignalSavesTheWindowAndEndsAsQuitDoes) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));
        TempDir runtime{"brivan-runtime"};
        ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
        ProgramOptions options;
        options.home = m_home.path();
        options.env.push_back({"XDG_RUNTIME_DIR", runtime.path().string()});
        ProgramRun* run = start(options);
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(settled_geometry(*run, [](const WindowGeometry& g) { return g.x == 200; }));
        ASSERT_TRUE(watcher().wait_for_item(kStartTimeout)) << "no tray icon";
        ASSERT_EQ(tray_icon_folders_in(runtime.path()).size(), 1u);

        move(*run, 400, 300);
        // Sooner than the window counts as settled: only the exit can write the new place.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(::kill(run->pid(), signal), 0);
        auto status = run->wait_exit(30s);
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->code, 0) << status->describe();
        EXPECT_EQ(read_file(file()), state_file({1000, 700, 400, 300, 200, 150}));
        EXPECT_TRUE(tray_icon_folders_in(runtime.path()).empty()) << "the icon folder is left";
        EXPECT_TRUE(watcher().wait_until_no_items(10s)) << "the tray item is left";
    }
}

// What ends a program without any exit (the display gone, SIGKILL) loses at most the moment
// before: the file follows the window once it has settled.
TEST_F(WindowStateTest, ASettledMoveIsWrittenWhileTheProgramRuns) {
    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(settled_geometry(*run, [](const WindowGeometry& g) { return g.x == 200; }));
    move(*run, 600, 350);
    const std::string moved = state_file({1000, 700, 600, 350, 200, 150});
    EXPECT_TRUE(wait_until([&] { return read_file(file()) == moved; }, 10s))
        << "the move was not written: " << read_file(file()).value_or("<none>");
    ASSERT_EQ(::kill(run->pid(), SIGKILL), 0);
    auto status = run->wait_exit(30s);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(read_file(file()), moved);
    EXPECT_EQ(files_below(app_config_dir(m_home.path())),
              (std::vector<std::string>{".window-state.json", "login-item-set"}));
}

// The X server going away ends the program at once, with no exit event: the file keeps the
// window as it was once it had settled. The program runs on a display of the test's own.
TEST_F(WindowStateTest, LosingTheDisplayKeepsTheSettledWindow) {
    gchar* found = g_find_program_in_path("Xvfb");
    ASSERT_NE(found, nullptr) << "Xvfb is not installed";
    ProgramOptions server;
    server.program = found;
    g_free(found);
    server.args = {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    auto display_server = ProgramRun::start(server);
    ASSERT_TRUE(display_server) << display_server.error().message;
    std::string number;
    ASSERT_TRUE(wait_until(
        [&] {
            number = (*display_server)->standard_output();
            return number.find('\n') != std::string::npos;
        },
        10s))
        << "Xvfb gave no display";
    const std::string display = ":" + number.substr(0, number.find('\n'));

    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));
    ProgramOptions options;
    options.home = m_home.path();
    options.env.push_back({"DISPLAY", display});
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    {
        // Found by its owner, as the other tests find it: a search by title alone walks the
        // whole tree, where the toolkit's short-lived windows vanish under it.
        auto windows = X11Windows::open(display);
        ASSERT_TRUE(windows) << windows.error().message;
        auto window = (*windows)->wait_for(kMainWindowTitle, run->pid(), kStartTimeout);
        ASSERT_TRUE(window) << "no main window on " << display;
        ASSERT_TRUE((*windows)->wait_mapped(*window, 10s));
        const std::string move = "DISPLAY=" + display + " xdotool windowmove " +
                                 std::to_string(*window) + " 300 250";
        ASSERT_EQ(std::system(move.c_str()), 0);
        // The connection ends before its server does: Xlib ends a program whose server is lost.
    }
    const std::string moved = state_file({1000, 700, 300, 250, 200, 150});
    ASSERT_TRUE(wait_until([&] { return read_file(file()) == moved; }, 10s))
        << "the move was not written: " << read_file(file()).value_or("<none>");

    ASSERT_EQ(::kill((*display_server)->pid(), SIGKILL), 0);
    auto status = run->wait_exit(30s);
    ASSERT_TRUE(status) << "the program outlived its display: " << status.error().message;
    EXPECT_EQ(read_file(file()), moved);
}

// A size past what the toolkit takes (the file's range is unsigned 32-bit, the toolkit's a
// signed int, and X's 32767): the largest size there is, not one wrapped to nothing.
TEST_F(WindowStateTest, AHugeSavedSizeIsClampedNotWrapped) {
    struct Case {
        unsigned width, height;
    };
    const Case cases[] = {{4294967295u, 4294967295u}, {2147483648u, 700}, {40000, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_TRUE(write_file(file(), state_file({c.width, c.height, 0, 0, 0, 0})));
        ProgramRun* run = start_in_home();
        ASSERT_NE(run, nullptr);
        const unsigned height = std::min(c.height, 32767u);
        auto geometry = settled_geometry(
            *run, [&](const WindowGeometry& g) { return g.width == 32767 && g.height == height; });
        ASSERT_TRUE(geometry) << "no window";
        EXPECT_EQ(geometry->width, 32767u);
        EXPECT_EQ(geometry->height, height);
        EXPECT_TRUE(run->running());
        run->terminate();
    }
}

TEST_F(WindowStateTest, QuittingWithTheWindowClosedKeepsWhereItWasLast) {
    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(settled_geometry(*run, [](const WindowGeometry& g) { return g.x == 200; }));
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    std::string move = "xdotool windowmove " + std::to_string(*window) + " 500 250";
    ASSERT_EQ(std::system(move.c_str()), 0);
    ASSERT_TRUE(settled_geometry(*run, [](const WindowGeometry& g) { return g.x == 500; }));

    // Closing only hides the window; the tray's quit then finds it hidden.
    ASSERT_TRUE(x11().request_close(*window));
    ASSERT_TRUE(x11().wait_unmapped(*window, 10s));
    EXPECT_TRUE(run->running());
    quit(*run);
    EXPECT_EQ(read_file(file()), state_file({1000, 700, 500, 250, 200, 150}));
}

TEST_F(WindowStateTest, APositionOnNoMonitorIsLeftAndTheSizeStillApplied) {
    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 5000, 5000, 5000, 5000})));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    auto geometry = settled_geometry(
        *run, [](const WindowGeometry& g) { return g.width == 1000 && g.height == 700; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1000u);
    EXPECT_EQ(geometry->height, 700u);
    EXPECT_LT(geometry->x, 1920);
    EXPECT_LT(geometry->y, 1080);
}

TEST_F(WindowStateTest, TheDefaultRecordCountsAsNoneAndIsFilledFromTheWindow) {
    ASSERT_TRUE(write_file(file(), state_file({})));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    auto geometry = settled_geometry(
        *run, [](const WindowGeometry& g) { return g.width == 1280 && g.height == 820; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1280u);
    EXPECT_EQ(geometry->height, 820u);

    quit(*run);
    auto saved = read_file(file());
    ASSERT_TRUE(saved);
    auto record = nlohmann::json::parse(*saved)["main"];
    EXPECT_EQ(record["width"], 1280);
    EXPECT_EQ(record["height"], 820);
    EXPECT_EQ(record["x"], geometry->x);
    EXPECT_EQ(record["y"], geometry->y);
}

TEST_F(WindowStateTest, AMaximizedWindowReopensMaximizedAtItsEarlierPosition) {
    Record maximized{1000, 700, 0, 0, 300, 200};
    maximized.maximized = true;
    ASSERT_TRUE(write_file(file(), state_file(maximized)));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    ASSERT_TRUE(x11().wait_mapped(*window, 10s));
    // Without a window manager nobody carries out the maximizing; the window asked for it
    // before it was mapped, and sits where it was before it was maximized.
    auto state = x11().net_wm_state(*window);
    EXPECT_TRUE(has_state(state, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_TRUE(has_state(state, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    if (!x11().window_manager_running()) {
        auto geometry = settled_geometry(
            *run, [](const WindowGeometry& g) { return g.x == 300 && g.y == 200; });
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->x, 300);
        EXPECT_EQ(geometry->y, 200);
    }
}

TEST_F(WindowStateTest, UnderAWindowManagerQuittingMaximizedKeepsTheSizeAndPositionFromBefore) {
    auto manager = WindowManager::start();
    ASSERT_TRUE(manager) << manager.error().message;
    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));

    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    auto window = wait_for_main_window(*run);
    ASSERT_TRUE(window);
    ASSERT_TRUE(x11().wait_mapped(*window, 10s));
    ASSERT_TRUE(settled_geometry(*run, [](const WindowGeometry& g) { return g.width == 1000; }));
    ASSERT_TRUE(request_maximize(*window));
    ASSERT_TRUE(wait_until(
        [&] { return has_state(x11().net_wm_state(*window), "_NET_WM_STATE_MAXIMIZED_VERT"); },
        10s));
    ASSERT_TRUE(settled_geometry(*run, [](const WindowGeometry& g) { return g.width > 1000; }));
    std::this_thread::sleep_for(300ms);
    quit(*run);

    auto saved = read_file(file());
    ASSERT_TRUE(saved);
    auto record = nlohmann::json::parse(*saved)["main"];
    EXPECT_EQ(record["maximized"], true) << *saved;
    EXPECT_EQ(record["width"], 1000) << *saved;
    EXPECT_EQ(record["height"], 700) << *saved;
    EXPECT_EQ(record["prev_x"], 200) << *saved;
    EXPECT_EQ(record["prev_y"], 150) << *saved;

    // The next start maximizes the window again.
    ProgramRun* again = start_in_home();
    ASSERT_NE(again, nullptr);
    auto reopened = wait_for_main_window(*again);
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(x11().wait_mapped(*reopened, 10s));
    EXPECT_TRUE(wait_until(
        [&] {
            auto state = x11().net_wm_state(*reopened);
            return has_state(state, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                   has_state(state, "_NET_WM_STATE_MAXIMIZED_HORZ");
        },
        10s));
}

TEST_F(WindowStateTest, AHiddenStartStaysHiddenWithItsGeometryInPlace) {
    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));
    ProgramRun* run = start_in_home({"--hidden"});
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(wait_for_start_page());
    std::this_thread::sleep_for(500ms);
    for (XWindowId window : x11().find(kMainWindowTitle, run->pid()))
        EXPECT_FALSE(x11().is_mapped(window));

    auto client = tray();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->click("Open Brivan"));
    auto geometry = settled_geometry(*run, [](const WindowGeometry& g) {
        return g.x == 200 && g.y == 150 && g.width == 1000 && g.height == 700;
    });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 200);
    EXPECT_EQ(geometry->width, 1000u);
}

TEST_F(WindowStateTest, AMalformedFileStartsEmptyAndIsReplacedAtQuit) {
    ASSERT_TRUE(write_file(file(), "{\"main\": {\"width\": 10"));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    auto geometry = settled_geometry(
        *run, [](const WindowGeometry& g) { return g.width == 1280 && g.height == 820; });
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1280u);
    EXPECT_TRUE(run->running());

    quit(*run);
    auto saved = read_file(file());
    ASSERT_TRUE(saved);
    auto document = nlohmann::json::parse(*saved, nullptr, false);
    ASSERT_TRUE(document.is_object()) << *saved;
    EXPECT_EQ(document["main"]["width"], 1280);
    EXPECT_EQ(files_below(app_config_dir(m_home.path())),
              (std::vector<std::string>{".window-state.json", "login-item-set"}))
        << "no temporary file is left behind";
}

// What stands where the file should be: none of it is a saved state, and none may stall the
// start, eat memory or stop the program.
TEST_F(WindowStateTest, AFifoALinkToADeviceAndAHugeFileGiveTheDefaultGeometry) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"a FIFO",
         [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero",
         [](const std::filesystem::path& path) {
             std::filesystem::create_symlink("/dev/zero", path);
         }},
        {"a 2 MiB file",
         [](const std::filesystem::path& path) {
             std::string text = state_file({1000, 700, 200, 150, 200, 150});
             text.resize(2 * 1024 * 1024, ' ');
             ASSERT_TRUE(write_file(path, text));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(app_config_dir(m_home.path()));
        std::filesystem::create_directories(app_config_dir(m_home.path()));
        c.make(file());
        ProgramRun* run = start_in_home();
        ASSERT_NE(run, nullptr);
        auto geometry = settled_geometry(
            *run, [](const WindowGeometry& g) { return g.width == 1280 && g.height == 820; });
        ASSERT_TRUE(geometry) << "no window";
        EXPECT_EQ(geometry->width, 1280u);
        EXPECT_EQ(geometry->height, 820u);
        run->terminate();
    }
}

// A temporary file under the name a save would have used, as a crash in a sandbox (where the
// process id repeats) leaves it: the save still happens, and the leftover goes.
TEST_F(WindowStateTest, AStaleTemporaryFileDoesNotStopTheSave) {
    ASSERT_TRUE(write_file(file(), state_file({1000, 700, 200, 150, 200, 150})));
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(settled_geometry(*run, [](const WindowGeometry& g) { return g.x == 200; }));
    // The names a per-process counter would give the first few saves of this process: a dot,
    // the file's own name, ".tmp-", the process id and the count.
    for (int n = 0; n < 4; ++n) {
        const std::string stale =
            "..window-state.json.tmp-" + std::to_string(run->pid()) + "-" + std::to_string(n);
        ASSERT_TRUE(write_file(app_config_dir(m_home.path()) / stale, "{\"main\": {"));
    }
    move_and_quit(*run, 400, 300);
    EXPECT_EQ(read_file(file()), state_file({1000, 700, 400, 300, 200, 150}));
    EXPECT_EQ(files_below(app_config_dir(m_home.path())),
              (std::vector<std::string>{".window-state.json", "login-item-set"}));
}

// A save that fails at quit loses the move, and says so with the reason: a folder where the file
// should be cannot be replaced by the new file, not even by root.
TEST_F(WindowStateTest, ASaveThatFailsAtQuitIsWrittenDown) {
    std::filesystem::create_directories(file() / "in-the-way");
    ProgramRun* run = start_in_home();
    ASSERT_NE(run, nullptr);
    ASSERT_NO_FATAL_FAILURE(move_and_quit(*run, 400, 300));
    EXPECT_NE(run->standard_error().find("the window state was not saved at exit: "),
              std::string::npos)
        << run->standard_error();
    EXPECT_TRUE(std::filesystem::is_directory(file() / "in-the-way"));
}

}  // namespace
}  // namespace testsupport
