// "process": the page commands "exit" (argument "code") and "restart". The grant tables give
// them to no page, so in practice the bridge refuses them before they arrive here.
#pragma once

#include "app/service.hpp"

namespace platform::services {

class ProcessService final : public Service {
public:
    std::string_view name() const override { return "process"; }
    bool handle_command(App& app, bridge::Invocation& call) override;
};

}  // namespace platform::services
