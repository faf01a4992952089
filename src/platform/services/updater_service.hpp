// `UpdaterService` is the platform service that reads the update settings at start-up; the
// shell's update flow makes an `Updater` from them for each check.
//
// "updater": reads the "updater" section of the plugin settings once at start-up and keeps
// the result, an updater::UpdaterConfig, in the app's state for the update flow. A section
// that cannot be read stops the start with the reader's text. It also removes what a killed
// install left beside the installed AppImage.
#pragma once

#include "app/service.hpp"

namespace platform::services {

class UpdaterService final : public Service {
public:
    std::string_view name() const override { return "updater"; }
    Result<void> initialize(App& app, const nlohmann::ordered_json& settings) override;
};

}  // namespace platform::services
