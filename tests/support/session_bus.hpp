// Session-bus plumbing shared by the bus test doubles.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>

#include "base/error.hpp"
#include "base/gobject_ptr.hpp"

namespace testsupport {

// A private connection to the session bus, with a unique name of its own, as a separate
// process would have. Signal and method dispatch for it goes to the main context that is the
// thread default where a subscription or registration is made.
platform::Result<platform::GObjectPtr<GDBusConnection>> open_session_connection();

// Requests `name` for `connection` without queueing; fails unless it became the owner.
platform::Result<void> request_bus_name(GDBusConnection* connection, const std::string& name);

// The unique name of the owner of `name`, waiting up to `timeout` for one to appear.
platform::Result<std::string> wait_for_bus_name_owner(const std::string& name,
                                                      std::chrono::milliseconds timeout);
// True once `name` has no owner (within `timeout`).
bool wait_for_bus_name_released(const std::string& name, std::chrono::milliseconds timeout);

// The D-Bus text form of a value, types included, e.g. "@as []" or "uint32 0".
std::string print_variant(GVariant* value);

}  // namespace testsupport
