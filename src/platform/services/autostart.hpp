// "autostart": start at login through a desktop entry in the user's autostart folder. Its
// initialisation puts a platform::Autostart into the app's state, which the shell and the
// tray use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/service.hpp"
#include "services/autostart_entry.hpp"

namespace platform::services {

class AutostartService final : public Service {
public:
    // `args`: what the entry passes to the program at login. `app_name` names the entry;
    // the package details' name when none.
    explicit AutostartService(std::vector<std::string> args,
                              std::optional<std::string> app_name = std::nullopt);

    std::string_view name() const override { return "autostart"; }
    Result<void> initialize(App& app, const nlohmann::ordered_json& settings) override;
    bool handle_command(App& app, bridge::Invocation& call) override;

private:
    std::vector<std::string> m_args;
    std::optional<std::string> m_app_name;
};

}  // namespace platform::services
