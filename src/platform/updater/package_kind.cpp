#include "updater/package_kind.hpp"

#include <array>
#include <utility>

namespace platform::updater {
namespace {

// The five texts are distinct in their last word, so a partial overwrite never reads as
// another kind. Each is exactly package_kind_marker_length characters long.
constexpr std::array<std::pair<PackageKind, std::string_view>, 5> marker_texts{{
    {PackageKind::Deb, "__PACKAGE_KIND_MARKER__deb_"},
    {PackageKind::Rpm, "__PACKAGE_KIND_MARKER__rpm_"},
    {PackageKind::AppImage, "__PACKAGE_KIND_MARKER__aimg"},
    {PackageKind::Msi, "__PACKAGE_KIND_MARKER__msi_"},
    {PackageKind::Nsis, "__PACKAGE_KIND_MARKER__nsis"},
}};

static_assert([] {
    for (const auto& [kind, text] : marker_texts)
        if (text.size() != package_kind_marker_length)
            return false;
    return true;
}());

// The marker lives in the binary's data as plain bytes: [[gnu::used]] keeps it even though
// nothing names it at compile time, and it is read only through a volatile pointer, so the
// compiler can neither fold the comparison nor move the bytes into code. This build ships
// as an AppImage.
[[gnu::used]] volatile char package_kind_marker[package_kind_marker_length + 1] =
    "__PACKAGE_KIND_MARKER__aimg";

}  // namespace

PackageKind package_kind_from_marker(std::string_view marker) {
    for (const auto& [kind, text] : marker_texts)
        if (marker == text)
            return kind;
    return PackageKind::Unknown;
}

PackageKind current_package_kind() {
    std::string copy(package_kind_marker_length, '\0');
    const volatile char* marker = package_kind_marker;
    for (std::size_t i = 0; i < package_kind_marker_length; ++i)
        copy[i] = marker[i];
    return package_kind_from_marker(copy);
}

std::string_view package_kind_marker_text(PackageKind kind) {
    for (const auto& [k, text] : marker_texts)
        if (k == kind)
            return text;
    return {};
}

std::string_view bundle_type_name(PackageKind kind) {
    switch (kind) {
        case PackageKind::Deb:
            return "deb";
        case PackageKind::Rpm:
            return "rpm";
        case PackageKind::AppImage:
            return "appimage";
        case PackageKind::Msi:
            return "msi";
        case PackageKind::Nsis:
            return "nsis";
        case PackageKind::Unknown:
            break;
    }
    return "unknown";
}

std::vector<std::string> platform_keys(PackageKind kind) {
    std::vector<std::string> keys;
    if (kind != PackageKind::Unknown)
        keys.push_back("linux-x86_64-" + std::string(bundle_type_name(kind)));
    keys.emplace_back("linux-x86_64");
    return keys;
}

}  // namespace platform::updater
