// Installing a downloaded update: the package is verified again, then either replaces the
// installed AppImage in place or goes through the system's package installer (deb, rpm).
// Synchronous: blocks the calling thread until the package is in place or the install has
// failed, including while a password prompt is shown. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.hpp"
#include "updater/package_kind.hpp"
#include "updater/release.hpp"

namespace platform::updater {

// Verifies `package` against the release's signature and key, then installs it by the
// release's package kind into the release's installed file.
Result<void> install_update(const UpdateRelease& release, std::span<const std::uint8_t> package);

// The installation alone, on bytes already verified.
Result<void> install_package(std::span<const std::uint8_t> package,
                             const std::string& installed_path, PackageKind kind);

}  // namespace platform::updater
