#include "updater/package_kind.hpp"

#include <array>
#include <utility>

namespace platform::updater {
namespace {

// Every marker text is this common prefix followed by a four-letter kind word. The table
// keeps the two pieces apart on purpose: a whole marker text must occur in the binary only
// once, in the marker itself, so that a packaging step that finds it by its bytes finds
// exactly one place to overwrite. The kind words differ, so a partial overwrite never reads
// as another kind.
constexpr std::string_view kMarkerPrefix = "__PACKAGE_KIND_MARKER__";
constexpr std::array<std::pair<PackageKind, std::string_view>, 5> kKindWords{{
    {PackageKind::deb, "deb_"},
    {PackageKind::rpm, "rpm_"},
    {PackageKind::appimage, "aimg"},
    {PackageKind::msi, "msi_"},
    {PackageKind::nsis, "nsis"},
}};

static_assert([] {
    for (const auto& [kind, word] : kKindWords)
        if (kMarkerPrefix.size() + word.size() != kPackageKindMarkerLength)
            return false;
    return true;
}());

// The marker lives in the binary's writable data as plain bytes: [[gnu::used]] keeps it even
// though nothing names it at compile time, and it is read only through a volatile pointer, so
// the compiler can neither fold the comparison nor move the bytes into code. This build ships
// as an AppImage.
[[gnu::used]] volatile char package_kind_marker[kPackageKindMarkerLength + 1] =
    "__PACKAGE_KIND_MARKER__aimg";

}  // namespace

PackageKind package_kind_from_marker(std::string_view marker) {
    if (marker.size() != kPackageKindMarkerLength || !marker.starts_with(kMarkerPrefix))
        return PackageKind::unknown;
    const std::string_view word = marker.substr(kMarkerPrefix.size());
    for (const auto& [kind, kind_word] : kKindWords)
        if (word == kind_word)
            return kind;
    return PackageKind::unknown;
}

PackageKind current_package_kind() {
    std::string copy(kPackageKindMarkerLength, '\0');
    const volatile char* marker = package_kind_marker;
    for (std::size_t i = 0; i < kPackageKindMarkerLength; ++i)
        copy[i] = marker[i];
    return package_kind_from_marker(copy);
}

std::string package_kind_marker_text(PackageKind kind) {
    for (const auto& [k, word] : kKindWords)
        if (k == kind)
            return std::string(kMarkerPrefix) + std::string(word);
    return {};
}

std::string_view bundle_type_name(PackageKind kind) {
    switch (kind) {
        case PackageKind::deb:
            return "deb";
        case PackageKind::rpm:
            return "rpm";
        case PackageKind::appimage:
            return "appimage";
        case PackageKind::msi:
            return "msi";
        case PackageKind::nsis:
            return "nsis";
        case PackageKind::unknown:
            break;
    }
    return "unknown";
}

std::vector<std::string> platform_keys(PackageKind kind) {
    std::vector<std::string> keys;
    if (kind != PackageKind::unknown)
        keys.push_back("linux-x86_64-" + std::string(bundle_type_name(kind)));
    keys.emplace_back("linux-x86_64");
    return keys;
}

}  // namespace platform::updater
