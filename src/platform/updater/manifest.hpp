// The update manifest that an endpoint returns, read strictly: it comes from the network.
// Any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/semver.hpp"
#include "updater/rfc3339.hpp"

namespace platform::updater {

struct ManifestPlatform {
    std::string url;  // serialized by the URL parser
    std::string signature;
};

struct UpdateManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date_text;  // as published
    std::optional<DateTime> pub_date;
    // Present (possibly empty) in the per-platform form; then the top-level package is unused.
    std::optional<std::vector<std::pair<std::string, ManifestPlatform>>> platforms;
    // The single package of the other form; both are set whenever `platforms` is absent.
    std::optional<std::string> url;
    std::optional<std::string> signature;

    // The package for the first of `keys` present in `platforms`, or the single package when
    // the manifest has no `platforms`. Fails naming the keys tried when none is present.
    Result<ManifestPlatform> choose_package(const std::vector<std::string>& keys) const;
};

// Reads a parsed manifest (parse it with parse_json_keeping_duplicates so that a duplicate
// key is refused).
Result<UpdateManifest> read_update_manifest(const nlohmann::ordered_json& manifest);

}  // namespace platform::updater
