// The indicator side of a tray icon. Framework-internal; main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/indicator_library.hpp"
#include "ui/tray.hpp"
#include "base/tray_icon_folder.hpp"
#include "ui/tray_registration.hpp"

namespace platform {

class AppState;

class TrayIconImpl {
public:
    std::string id;
    std::weak_ptr<AppState> app;
    std::optional<Menu> menu;
    const IndicatorLibrary* library = nullptr;
    IndicatorLibrary::Indicator* indicator = nullptr;
    std::unique_ptr<TrayIconFolder> icon_folder;
    // Registers the item again whenever a restarted panel's watcher does not list it.
    std::unique_ptr<TrayRegistration> registration;
};

// Takes the icon off the panel and removes its image file. Main thread, at clean-up.
void remove_tray_icon(TrayIconImpl& tray);

}  // namespace platform
