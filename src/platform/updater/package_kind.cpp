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
constexpr std::string_view marker_prefix = "__PACKAGE_KIND_MARKER__";
constexpr std::array<std::pair<PackageKind, std::string_view>, 5> kind_words{{
    {PackageKind::Deb, "deb_"},
    {PackageKind::Rpm, "rpm_"},
    {PackageKind::AppImage, "aimg"},
    {PackageKind::Msi, "msi_"},
    {PackageKind::Nsis, "nsis"},
}};

static_assert([] {
    for (const auto& [kind, word] : kind_words)
        if (marker_prefix.size() + word.size() != package_kind_marker_length)
            return false;
    return true;
}());

// The marker lives in the binary's writable data as plain bytes: [[gnu::used]] keeps it even
// though nothing names it at compile time, and it is read only through a volatile pointer, so
// the compiler can neither fold the comparison nor move the bytes into code. This build ships
// as an AppImage.
[[gnu::used]] volatile char package_kind_marker[package_kind_marker_length + 1] =
    "__PACKAGE_KIND_MARKER__aimg";

}  // namespace

PackageKind package_kind_from_marker(std::string_view marker) {
    if (marker.size() != package_kind_marker_length || !marker.starts_with(marker_prefix))
        return PackageKind::Unknown;
    const std::string_view word = marker.substr(marker_prefix.size());
    for (const auto& [kind, kind_word] : kind_words)
        if (word == kind_word)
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

std::string package_kind_marker_text(PackageKind kind) {
    for (const auto& [k, word] : kind_words)
        if (k == kind)
            return std::string(marker_prefix) + std::string(word);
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
