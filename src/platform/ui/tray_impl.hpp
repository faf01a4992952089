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

class UiHost;

class TrayIconImpl {
public:
    std::string id;
    // The application that keeps the icon in its tray list.
    std::weak_ptr<UiHost> host;
    std::optional<Menu> menu;
    const IndicatorLibrary* library = nullptr;
    IndicatorLibrary::Indicator* indicator = nullptr;
    std::unique_ptr<TrayIconFolder> icon_folder;
    // Registers the item again whenever a restarted panel's watcher does not list it.
    std::unique_ptr<TrayRegistration> registration;
};

}  // namespace platform
