// Polling waits. Every wait in the harness has a deadline, so a test that does not get what
// it waits for fails instead of hanging.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

using namespace std::chrono_literals;

// Calls `predicate` until it returns true or `timeout` has passed, sleeping `step` between
// calls. Returns the predicate's last answer (it is asked once more at the deadline).
bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = 20ms);

}  // namespace testsupport
