// Installing a deb or rpm package through the system's own installer, with the privileges
// the user grants: pkexec first, then sudo with a password asked for in a dialog, then sudo
// on its own. Blocks the calling thread until the installer ends. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"

namespace platform::updater {

enum class SystemPackage { deb, rpm };

// The package file goes into a private directory of the first candidate place that takes it
// (see install_places.hpp; `installed_path` names the last one).
Result<void> install_system_package(std::span<const std::uint8_t> package, SystemPackage kind,
                                    const std::string& installed_path);

}  // namespace platform::updater
