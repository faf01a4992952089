#include "support/window_manager.hpp"

#include <glib.h>

#include "support/test_settings.hpp"
#include "support/wait.hpp"
#include "support/x11_windows.hpp"

namespace testsupport {

platform::Result<std::unique_ptr<WindowManager>> WindowManager::start() {
    gchar* found = g_find_program_in_path("jwm");
    if (!found)
        return platform::fail("jwm is not installed (scripts/setup.sh installs it)");
    ProgramOptions options;
    options.program = found;
    g_free(found);
    options.args = {"-f", (fixtures_dir() / "jwm.xml").string()};
    auto run = TRY(ProgramRun::start(options));

    auto windows = TRY(X11Windows::open());
    if (windows->window_manager_running())
        return platform::fail("another window manager already runs on this display");
    if (!wait_until([&] { return windows->window_manager_running() || !run->running(); }, 10s) ||
        !run->running())
        return platform::fail("jwm did not start: " + run->standard_error());
    return std::unique_ptr<WindowManager>(new WindowManager(std::move(run)));
}

}  // namespace testsupport
