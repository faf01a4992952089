#include "services/updater_service.hpp"

#include "app/app.hpp"
#include "updater/settings.hpp"

namespace platform::services {

Result<void> UpdaterService::initialize(App& app, const nlohmann::ordered_json& settings) {
    updater::UpdaterConfig config = TRY(updater::read_updater_settings(settings));
    app.state().manage(std::move(config));
    return {};
}

}  // namespace platform::services
