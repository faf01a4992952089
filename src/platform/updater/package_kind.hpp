// Which kind of package this program was shipped as. The packaging step overwrites a marker
// compiled into the binary, so the kind is read at run time, not decided by the build.
// Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::updater {

enum class PackageKind { deb, rpm, appimage, msi, nsis, unknown };

// Every marker text has this length; a packaging step replaces the bytes in place.
inline constexpr std::size_t kPackageKindMarkerLength = 27;

// The kind that the marker compiled into this binary names now.
PackageKind current_package_kind();

// The kind named by a marker's bytes: one of the five fixed texts, else `unknown`.
PackageKind package_kind_from_marker(std::string_view marker);

// The fixed marker text of a kind (empty for `unknown`), as a packaging step writes it. It is
// put together at run time, so the program file holds no second copy of any marker text.
std::string package_kind_marker_text(PackageKind kind);

// The name used for "{{bundle_type}}" in endpoint URLs: "deb", "appimage", ... "unknown".
std::string_view bundle_type_name(PackageKind kind);

// The keys looked up in a manifest's "platforms", most specific first.
std::vector<std::string> platform_keys(PackageKind kind);

}  // namespace platform::updater
