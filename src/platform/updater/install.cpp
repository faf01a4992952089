/*
 * Installs a downloaded update. install_update checks the package bytes against the release again,
 * logs the attempt and hands the bytes to install_package. install_package sends deb and rpm
 * packages to the system package installer and every other kind to the AppImage replacement.
 */
#include "updater/install.hpp"

#include <glib.h>

#include "updater/appimage_install.hpp"
#include "updater/system_package_install.hpp"
#include "updater/updater.hpp"

namespace platform::updater {

Result<void> install_update(const UpdateRelease& release, std::span<const std::uint8_t> package) {
    // The bytes have been in memory since the download; they are checked again right before
    // they replace anything.
    TRY_VOID(verify_release_package(release, package));
    g_debug("installing %s over %s", release.version.c_str(), release.installed_path.c_str());
    // The result, success or failure, is logged and then returned unchanged.
    auto installed = install_package(package, release.installed_path, release.package_kind);
    if (installed)
        g_debug("%s is installed", release.version.c_str());
    else
        g_warning("the update to %s was not installed: %s", release.version.c_str(),
                  installed.error().message.c_str());
    return installed;
}

Result<void> install_package(std::span<const std::uint8_t> package,
                             const std::string& installed_path, PackageKind kind) {
    switch (kind) {
        case PackageKind::deb:
            return install_system_package(package, SystemPackage::deb, installed_path);
        case PackageKind::rpm:
            return install_system_package(package, SystemPackage::rpm, installed_path);
        case PackageKind::appimage:
        case PackageKind::msi:
        case PackageKind::nsis:
        // These kinds fall through to the AppImage replacement below, so msi, nsis and unknown
        // also overwrite the file at installed_path.
        case PackageKind::unknown:
            break;
    }
    return replace_appimage(package, installed_path);
}

}  // namespace platform::updater
