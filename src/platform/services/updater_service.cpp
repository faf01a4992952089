#include "services/updater_service.hpp"

#include "app/app.hpp"
#include "updater/appimage_install.hpp"
#include "updater/package_kind.hpp"
#include "updater/settings.hpp"

namespace platform::services {

Result<void> UpdaterService::initialize(App& app, const nlohmann::ordered_json& settings) {
    updater::UpdaterConfig config = TRY(updater::read_updater_settings(settings));
    app.state().manage(std::move(config));
    // An install that was killed (a forced quit, a log-out, a power loss) may have left its
    // unfinished program beside the installed file; it goes now rather than at the next
    // update, which may be months away. A deb or rpm build's folder is the system's.
    const updater::PackageKind kind = updater::current_package_kind();
    const auto& installed = app.launch_environment().installed_file;
    if (installed && kind != updater::PackageKind::deb && kind != updater::PackageKind::rpm)
        updater::remove_install_leftovers(*installed);
    return {};
}

}  // namespace platform::services
