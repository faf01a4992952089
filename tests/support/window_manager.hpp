// A small window manager on the test's display. Plain Xvfb has none, and without one an X
// window is never given the input focus by a present request, nor maximized: the tests of
// those states start this first. It runs jwm with tests/fixtures/jwm.xml.
#pragma once

#include <memory>

#include "base/error.hpp"
#include "support/program_run.hpp"

namespace testsupport {

class WindowManager {
public:
    // Starts it and waits until it manages the screen; an error when jwm is not installed.
    static platform::Result<std::unique_ptr<WindowManager>> start();
    ~WindowManager() = default;

private:
    explicit WindowManager(std::unique_ptr<ProgramRun> run) : m_run(std::move(run)) {}
    std::unique_ptr<ProgramRun> m_run;
};

}  // namespace testsupport
