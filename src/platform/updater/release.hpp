// `UpdateRelease` is the update that a check with an `Updater` found offered; the shell keeps
// it, once downloaded and verified, in a `PendingUpdate`.
//
// One offered update, as a check found it: everything the download and the install need,
// so that they use exactly the settings, key and installed file of the check. A plain value;
// any thread may hold and copy it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "updater/http.hpp"
#include "updater/minisign.hpp"
#include "updater/package_kind.hpp"
#include "updater/rfc3339.hpp"

namespace platform::updater {

// The largest package downloaded unless the caller says otherwise: several times a real one.
inline constexpr std::uint64_t kDefaultMaxPackageBytes = std::uint64_t{1} << 30;

struct UpdateRelease {
    std::string version;          // canonical text of the offered version
    std::string current_version;  // the running version
    std::optional<std::string> notes;
    std::optional<std::string> pub_date_text;
    std::optional<DateTime> pub_date;
    std::string platform_key;  // the "platforms" key used; empty for a single-package manifest
    std::string download_url;
    std::string signature;            // base64 of the minisign signature file
    nlohmann::ordered_json manifest;  // as received
    RequestSettings request;
    std::uint64_t max_package_bytes = kDefaultMaxPackageBytes;  // the download fails beyond it
    std::string installed_path;  // the file that install replaces and relaunch starts
    PackageKind package_kind = PackageKind::unknown;
    std::string pubkey;  // base64 of the minisign public-key file
    SignedVersion signed_version = SignedVersion::optional;
};

}  // namespace platform::updater
