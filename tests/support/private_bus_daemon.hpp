// A session bus of the test's own: a dbus-daemon on a socket in a temporary folder, for the
// tests that end the bus under the program while the test's shared bus stays up for the
// others. Used from the test thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

class PrivateBusDaemon {
public:
    // Starts it and waits until it takes connections.
    static platform::Result<std::unique_ptr<PrivateBusDaemon>> start();
    ~PrivateBusDaemon() = default;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return m_address; }
    // True once `name` has an owner on this bus (within `timeout`).
    bool wait_for_name(const std::string& name, std::chrono::milliseconds timeout) const;
    // Ends the daemon at once (SIGKILL), as a crash does: every connection to it closes.
    void kill();

private:
    PrivateBusDaemon() = default;

    TempDir m_folder{"brivan-bus"};
    std::string m_address;
    std::unique_ptr<ProgramRun> m_run;
};

}  // namespace testsupport
