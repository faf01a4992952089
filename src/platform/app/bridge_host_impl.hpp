// The application's side of the page bridge. Framework-internal.
#pragma once

#include <memory>

#include "bridge/bridge_host.hpp"

namespace platform {

class AppState;

std::shared_ptr<bridge::BridgeHost> make_bridge_host(const std::shared_ptr<AppState>& app);

}  // namespace platform
