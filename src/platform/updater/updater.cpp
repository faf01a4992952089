/*
 * Carries out the update service's three steps: building an Updater from settings and start-up
 * options, checking the endpoints for a manifest, and downloading and verifying the package.
 * make_updater gathers the settings' TLS flags and the caller's request limits into one
 * RequestSettings. check_endpoints asks each endpoint in order, stops at the first manifest it
 * accepts, and turns it into an UpdateRelease that carries its own copy of those request settings,
 * the public key and the installed path, so a download needs nothing but the release. The public
 * check and download catch allocation failure and return it as an ordinary error.
 */
#include "updater/updater.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "updater/endpoint.hpp"
#include "updater/manifest.hpp"
#include "updater/strict_json.hpp"
#include "url/url.hpp"

namespace platform::updater {

Result<std::string> find_installed_file(const std::optional<std::string>& appimage,
                                        PackageKind kind) {
    // An empty APPIMAGE names nothing: the program is then the running executable.
    if (kind == PackageKind::appimage && appimage && !appimage->empty())
        return *appimage;
    std::error_code error;
    // On Linux /proc/self/exe is a link to the running executable's file; the error_code overload
    // reports a failure instead of throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(error.message());
    return path.string();
}

Result<Updater> make_updater(const UpdaterConfig& config, UpdaterOptions options) {
    // Checked first, so every Updater has at least one endpoint; with none, the check loop would
    // run zero times and report only the generic fetch failure.
    if (config.endpoints.empty())
        return fail("Updater does not have any endpoints set.");
    // TRY turns a start-up failure to find the installed file into this call's error, so no
    // Updater exists without an installed path.
    Updater updater{.config = config,
                    .running_version = std::move(options.running_version),
                    .installed_path = TRY(std::move(options.installed_file)),
                    .package_kind = options.package_kind,
                    .request = {}};
    updater.request.accept_invalid_certs = config.dangerous_accept_invalid_certs;
    updater.request.accept_invalid_hostnames = config.dangerous_accept_invalid_hostnames;
    updater.request.user_agent = std::move(options.user_agent);
    updater.request.ca_file = std::move(options.ca_file);
    updater.request.stall_timeout = options.stall_timeout;
    updater.request.rate_floor = options.rate_floor;
    updater.max_package_bytes = options.max_package_bytes;
    return updater;
}

// Example: running 1.3.0 and offered 1.2.0 gives false when downgrades are refused, because the
// comparison is below zero, and true when they are allowed, because the versions differ.
bool should_offer(const SemVer& running, const SemVer& offered, Downgrades downgrades) {
    if (downgrades == Downgrades::allow)
        return !(offered == running);
    return compare_including_build(offered, running) > 0;
}

namespace {

bool is_https(const url::Url& url) {
    return url.protocol() == "https:";
}

// The host alone: an address's path and query may carry a token of the service's.
std::string host_of(const std::string& address) {
    auto parsed = url::Url::parse(address);
    return parsed ? parsed->hostname() : std::string("(not a URL)");
}

// Flow: fill in the endpoint's variables, GET it, read the manifest, then decide whether to offer
// it, choose a package and build the release.
Result<std::optional<UpdateRelease>> check_endpoints(const Updater& updater) {
    const std::string running = updater.running_version.to_string();
    const EndpointVariables vars{.current_version = running,
                                 .target = "linux",
                                 .arch = "x86_64",
                                 .bundle_type = bundle_type_name(updater.package_kind)};

    // Holds the latest transport or manifest error, so a check where every endpoint fails reports
    // a real reason. A non-2xx status moves on without recording anything.
    std::optional<Error> remembered;
    std::optional<UpdateManifest> accepted;
    nlohmann::ordered_json accepted_json;
    bool accepted_over_https = false;
    for (const auto& endpoint : updater.config.endpoints) {
        // A filled-in endpoint that does not parse as a URL ends the whole check; the later
        // endpoints are not tried.
        const url::Url target =
            TRY(url::Url::parse(fill_endpoint_variables(endpoint.href(), vars)));
        g_debug("update check started: asking %s", target.hostname().c_str());
        auto response =
            http_get(target.href(), updater.request, "application/json", kMaxManifestBytes);
        if (!response) {
            g_debug("no answer from %s: %s", target.hostname().c_str(),
                    response.error().message.c_str());
            remembered = std::move(response.error());
            continue;
        }
        if (response->status < 200 || response->status > 299) {
            g_debug("%s answered %s; the next endpoint is asked", target.hostname().c_str(),
                    status_with_reason(response->status).c_str());
            continue;
        }
        // 204 means "no update" and ends the check at once, without asking the later endpoints.
        if (response->status == 204) {
            g_debug("no update: %s has none to offer", target.hostname().c_str());
            return std::optional<UpdateRelease>();
        }
        // A 2xx whose body broke off ends the check instead of moving to the next endpoint, unlike
        // a failed request.
        if (response->body_error)
            return std::unexpected(std::move(*response->body_error));

        const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                                    response->body.size());
        auto json = parse_json_keeping_duplicates(body);
        // Text that is not valid JSON is also final. Only a manifest that read_update_manifest
        // refuses lets the loop try the next endpoint.
        if (!json)
            return fail("error decoding response body: " + json.error().message);
        auto manifest = read_update_manifest(*json);
        if (!manifest) {
            g_debug("the manifest from %s was refused: %s", target.hostname().c_str(),
                    manifest.error().message.c_str());
            remembered = std::move(manifest.error());
            continue;
        }
        accepted = std::move(*manifest);
        accepted_json = std::move(*json);
        // Records the scheme of the endpoint that actually answered; the release's https_only rule
        // below depends on it.
        accepted_over_https = is_https(target);
        break;
    }
    if (!accepted) {
        if (remembered)
            return std::unexpected(std::move(*remembered));
        return fail("Could not fetch a valid release JSON from the remote");
    }

    const Downgrades downgrades =
        updater.config.allow_downgrades ? Downgrades::allow : Downgrades::refuse;
    // The version is checked before a package is chosen, so a manifest that lacks this platform is
    // not an error when its version would not be offered anyway.
    if (!should_offer(updater.running_version, accepted->version, downgrades)) {
        g_debug("no update: %s is offered, %s runs", accepted->version.to_string().c_str(),
                running.c_str());
        return std::optional<UpdateRelease>();
    }

    const std::vector<std::string> keys = platform_keys(updater.package_kind);
    const ManifestPlatform package = TRY(accepted->choose_package(keys));
    std::string used_key;
    // used_key is the first entry of `keys` that the platforms map contains, and stays empty when
    // the manifest has no platforms map.
    if (accepted->platforms) {
        for (const auto& key : keys) {
            const bool present = std::ranges::any_of(
                *accepted->platforms, [&](const auto& entry) { return entry.first == key; });
            if (present) {
                used_key = key;
                break;
            }
        }
    }

    UpdateRelease release;
    release.version = accepted->version.to_string();
    release.current_version = running;
    release.notes = accepted->notes;
    release.pub_date_text = accepted->pub_date_text;
    release.pub_date = accepted->pub_date;
    release.platform_key = std::move(used_key);
    release.download_url = package.url;
    release.signature = package.signature;
    // The whole parsed tree moves into the release. It is not copied, and it is moved only after
    // choose_package has finished reading the manifest.
    release.manifest = std::move(accepted_json);
    release.request = updater.request;
    // The package comes under the manifest's own transport rule: a manifest read over https
    // does not send the download to plain http, as none of its redirects could.
    release.request.https_only = updater.request.https_only || accepted_over_https;
    release.max_package_bytes = updater.max_package_bytes;
    release.installed_path = updater.installed_path;
    release.package_kind = updater.package_kind;
    release.pubkey = updater.config.pubkey;
    release.signed_version =
        updater.config.require_signed_version ? SignedVersion::required : SignedVersion::optional;
    // Only the download host is logged, because host_of drops the path and query.
    g_debug("update found: version %s (running %s), package for \"%s\" from %s",
            release.version.c_str(), running.c_str(), release.platform_key.c_str(),
            host_of(release.download_url).c_str());
    return std::optional<UpdateRelease>(std::move(release));
}

}  // namespace

Result<std::optional<UpdateRelease>> check_for_update(const Updater& updater) {
    // Every allocation on the way (the body, the tree, the manifest's strings) may fail; the
    // check then fails like any other. The manifest's size bound keeps the tree small enough
    // that freeing it never needs more memory than is at hand.
    try {
        return check_endpoints(updater);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while checking for an update");
    }
}

Result<void> verify_release_package(const UpdateRelease& release,
                                    std::span<const std::uint8_t> package) {
    auto verified = verify_update_package(package, release.signature, release.pubkey,
                                          release.version, release.signed_version);
    if (verified) {
        g_debug("the package of %s (%zu bytes) verified", release.version.c_str(), package.size());
    } else {
        g_warning("the package of %s was refused: %s", release.version.c_str(),
                  verified.error().message.c_str());
    }
    return verified;
}

namespace {

// Writes a debug line at each quarter of the announced size, or at every 16 MiB when the
// server announced none.
class DownloadProgressLog {
public:
    void add(std::size_t bytes, std::optional<std::uint64_t> total) {
        m_received += bytes;
        // Example: total 1000 gives a step of 250, and a chunk taking m_received from 240 to 260
        // crosses from bucket 0 to bucket 1 and logs. A total below 4 would give a step of 0 and a
        // division by zero, so it falls back to the 16 MiB step.
        const std::uint64_t step = total && *total >= 4 ? *total / 4 : kUnannouncedStep;
        // Lines are written only when the count enters a new bucket of `step` bytes. Several small
        // chunks in one bucket log nothing, and one large chunk that spans buckets logs once.
        if (m_received / step == m_reported / step)
            return;
        m_reported = m_received;
        if (total)
            g_debug("update download: %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT " bytes",
                    m_received, *total);
        else
            g_debug("update download: %" G_GUINT64_FORMAT " bytes", m_received);
    }
    std::uint64_t received() const { return m_received; }

private:
    static constexpr std::uint64_t kUnannouncedStep = 16 * 1024 * 1024;
    std::uint64_t m_received = 0;
    std::uint64_t m_reported = 0;
};

Result<std::vector<std::uint8_t>> download_package(const UpdateRelease& release,
                                                   const ChunkCallback& on_chunk,
                                                   const std::function<void()>& on_complete) {
    g_debug("update download started from %s", host_of(release.download_url).c_str());
    DownloadProgressLog progress;
    // Every chunk feeds the log first and then the caller's callback, which may be empty.
    auto counted = [&](std::size_t bytes, std::optional<std::uint64_t> total) {
        progress.add(bytes, total);
        if (on_chunk)
            on_chunk(bytes, total);
    };
    auto response = http_get(release.download_url, release.request, "application/octet-stream",
                             release.max_package_bytes, counted);
    if (!response) {
        g_warning("the update download failed: %s", response.error().message.c_str());
        return std::unexpected(std::move(response.error()));
    }
    if (response->status < 200 || response->status > 299) {
        g_warning("the update download failed: status %s",
                  status_with_reason(response->status).c_str());
        return fail("Download request failed with status: " + status_with_reason(response->status));
    }
    if (response->body_error) {
        g_warning("the update download failed: %s", response->body_error->message.c_str());
        return std::unexpected(std::move(*response->body_error));
    }
    g_debug("update download finished: %" G_GUINT64_FORMAT " bytes", progress.received());
    // Verification runs before on_complete and before the body is returned, so a package that
    // fails it never reaches the caller.
    TRY_VOID(verify_release_package(release, response->body));
    if (on_complete)
        on_complete();
    // Moves the buffer out rather than copying a package that may be up to max_package_bytes long.
    return std::move(response->body);
}

}  // namespace

Result<std::vector<std::uint8_t>> download_update(const UpdateRelease& release,
                                                  const ChunkCallback& on_chunk,
                                                  const std::function<void()>& on_complete) {
    try {
        // Same conversion as check_for_update. A package near max_package_bytes is held whole in
        // memory, so bad_alloc is a realistic failure here.
        return download_package(release, on_chunk, on_complete);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while downloading the update");
    }
}

}  // namespace platform::updater
