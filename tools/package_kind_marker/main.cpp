// brivan_package_kind_marker: the packaging step's marker writer. It overwrites the
// package-kind marker of a built program file in place with the text of one kind, so that the
// installed program knows how it was shipped (and so how to install its updates). Without a
// kind it prints the kind that the marker names now. A file in which the marker is not found
// exactly once is refused and left untouched.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "marker_file.hpp"

namespace {

using platform::updater::PackageKind;

constexpr std::string_view kUsage =
    "usage: brivan_package_kind_marker PROGRAM [deb|rpm|appimage|msi|nsis]\n"
    "  with a kind: overwrites PROGRAM's package-kind marker with that kind's text\n"
    "  without:     prints the kind that PROGRAM's marker names\n";

std::optional<PackageKind> kind_named(std::string_view name) {
    for (PackageKind kind : {PackageKind::deb, PackageKind::rpm, PackageKind::appimage,
                             PackageKind::msi, PackageKind::nsis})
        if (platform::updater::bundle_type_name(kind) == name)
            return kind;
    return std::nullopt;
}

platform::Result<void> run(int argc, char** argv) {
    if (argc == 2) {
        const auto marker = TRY(marker_tool::find_marker(argv[1]));
        std::cout << platform::updater::bundle_type_name(marker.kind) << "\n";
        return {};
    }
    const auto kind = kind_named(argv[2]);
    if (!kind)
        return platform::fail("unknown package kind \"" + std::string(argv[2]) + "\"");
    return marker_tool::write_marker(argv[1], *kind);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << kUsage;
        return 2;
    }
    if (auto result = run(argc, argv); !result) {
        std::cerr << "brivan_package_kind_marker: " << result.error().message << "\n";
        return 1;
    }
    return 0;
}
