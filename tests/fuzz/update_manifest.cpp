// The update manifest as an endpoint may send it: parsed strictly, read, and its package
// chosen. Every outcome is a value, and the version it announces has a canonical text that
// reads back as the same version.
#include "fuzz_input.hpp"
#include "updater/manifest.hpp"
#include "updater/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::updater::parse_json_keeping_duplicates(fuzz::text_of(data, size));
    if (!parsed)
        return 0;
    auto manifest = platform::updater::read_update_manifest(*parsed);
    if (!manifest)
        return 0;
    auto version = platform::SemVer::parse(manifest->version.to_string());
    fuzz::require(version.has_value() && *version == manifest->version,
                  "the announced version reads back");
    (void)manifest->choose_package({"linux-x86_64-deb", "linux-x86_64"});
    (void)manifest->choose_package({});
    return 0;
}
