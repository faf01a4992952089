// `Updater` is one check's own copy of the update settings (the `UpdaterConfig` that
// `UpdaterService` keeps, with the running version and installed file); checking with it
// yields an `UpdateRelease`.
//
// The update service's operations: make an updater, check, download. They block; call
// them from a worker of the async run time, never from the main thread. Each check uses an
// updater of its own, and the operations share nothing but the read-only settings, so any
// number may run at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/semver.hpp"
#include "updater/http.hpp"
#include "updater/package_kind.hpp"
#include "updater/release.hpp"
#include "updater/settings.hpp"

namespace platform::updater {

// What the caller knows that the settings do not.
// The largest manifest read: thousands of times a real one (a few KiB), and small enough
// that its parsed tree (about twelve times the text) fits in memory on any machine that runs
// the program. The bound is also what keeps the JSON tree's destructor, which allocates
// while it frees, far from an allocation failure that would end the program.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{10} << 20;

struct UpdaterOptions {
    SemVer running_version;
    // The installed file as find_installed_file() found it when the program started, or why
    // it could not be found. An install replaces the running executable, so the path is
    // never looked up again later.
    Result<std::string> installed_file;
    // The User-Agent of every request: the service's own name and version.
    std::string user_agent;
    // Certificates to trust instead of the system's (a test service's); empty in a product.
    std::string ca_file;
    // How long a request may receive nothing before it fails; none: no bound.
    std::optional<std::chrono::seconds> stall_timeout;
    // The slowest a request may be; none: no floor.
    std::optional<RateFloor> rate_floor;
    std::uint64_t max_package_bytes = kDefaultMaxPackageBytes;
    PackageKind package_kind = current_package_kind();
};

struct Updater {
    UpdaterConfig config;
    SemVer running_version;
    std::string installed_path;
    PackageKind package_kind = PackageKind::unknown;
    RequestSettings request;
    std::uint64_t max_package_bytes = kDefaultMaxPackageBytes;
};

enum class Downgrades { refuse, allow };

// Fails with "Updater does not have any endpoints set." when there are none, and with the
// system's text when the installed file cannot be found.
Result<Updater> make_updater(const UpdaterConfig& config, UpdaterOptions options);

// Whether `offered` is offered to a program running `running`: only a higher version
// (build metadata included in the order), or with downgrades allowed any different one.
bool should_offer(const SemVer& running, const SemVer& offered, Downgrades downgrades);

// Asks the endpoints in order; nothing when no update is offered. A manifest longer than
// kMaxManifestBytes is refused like one that breaks off. Never throws: running out of memory
// is a failed check.
Result<std::optional<UpdateRelease>> check_for_update(const Updater& updater);

// Downloads the package into memory and verifies it; nothing is written to disk. A package
// longer than the release's max_package_bytes fails the download, as does running out of
// memory.
// `on_chunk` sees each chunk's length and the announced total; `on_complete` runs once the
// package has verified.
Result<std::vector<std::uint8_t>> download_update(const UpdateRelease& release,
                                                  const ChunkCallback& on_chunk = {},
                                                  const std::function<void()>& on_complete = {});

// The signature check that download ends with and install begins with.
Result<void> verify_release_package(const UpdateRelease& release,
                                    std::span<const std::uint8_t> package);

// The installed file: $APPIMAGE when it is set and not empty and this program was shipped as
// an AppImage, else the running executable. Another kind of package may have inherited
// another application's $APPIMAGE, which is not its own file. Call it once, at start-up,
// and keep the answer.
Result<std::string> find_installed_file(const std::optional<std::string>& appimage,
                                        PackageKind kind = current_package_kind());

}  // namespace platform::updater
