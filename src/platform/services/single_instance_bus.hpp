// The names and forms of the single-instance hand-over on the session bus, and the second
// launch's side of it. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr const char* kSingleInstanceMethod = "ExecuteCallback";
// RequestName flags: do not queue, do not replace the owner, allow no replacement.
inline constexpr unsigned kSingleInstanceNameFlags = 4;

// The identifier followed by ".SingleInstance".
std::string single_instance_bus_name(std::string_view identifier);
// "/" and the bus name, "." turned into "/" and "-" into "_".
std::string single_instance_object_path(std::string_view bus_name);

// The arguments and folder go out as bus text: repaired by base/utf8.hpp with NUL replaced.

// The current folder as text; empty when it cannot be read.
std::string current_folder_text();

// The second launch's hand-over: calls ExecuteCallback on the running instance with these
// arguments and folder and waits for the reply. A failed call is ignored, like its reply.
void hand_over_to_running_instance(const std::string& bus_name, const std::string& object_path,
                                   const std::vector<std::string>& raw_args,
                                   const std::string& cwd);

}  // namespace platform
