#include "commands.hpp"

namespace shell {

bool dispatch_command(platform::App&, platform::bridge::Invocation&) {
    // The page commands arrive in a later step; until then every granted call is answered
    // "Command {} not found" by the bridge.
    return false;
}

}  // namespace shell
