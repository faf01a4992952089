// Whether the session bus answers at all: a bus that takes the connection and then says
// nothing would hold any synchronous call on it for ever, the application's own registration
// included. Main thread, at start-up.
#pragma once

#include <chrono>

namespace platform {

// How long start-up waits for the session bus to settle anything: a working bus answers
// within milliseconds, and a loaded one within a few seconds.
inline constexpr std::chrono::seconds kSessionBusBound{10};

enum class BusProbe { answered, failed, silent };

// Opens a private connection to the session bus (authentication and Hello) and closes it.
// `silent` when it has not settled within `bound`; the attempt then goes on, unobserved, on
// a thread of its own until the bus gives up.
BusProbe probe_session_bus(std::chrono::milliseconds bound);

}  // namespace platform
