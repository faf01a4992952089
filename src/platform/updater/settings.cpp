/*
 * Reads the updater section of the configuration into an UpdaterConfig. Fields are collected by
 * name with collect_fields and read by index, then the endpoints are checked against the transport
 * rule. read_updater_settings_text parses JSON text first and passes the result on.
 */
#include "updater/settings.hpp"

#include <array>

#include "updater/other_systems_settings.hpp"
#include "updater/strict_json.hpp"

namespace platform::updater {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

Result<UpdaterConfig> read_updater_settings(const Json& section) {
    // This order fixes the indices used below: 0 endpoints, 1 pubkey, 2 to 6 the switches in the
    // order of `switches`, 7 windows. Reordering one list without the other mixes up the fields.
    static constexpr std::array<FieldName, 8> names{{
        {"endpoints"},
        {"pubkey"},
        {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
        {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
        {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
        {"requireSignedVersion", "require-signed-version"},
        {"allowDowngrades", "allow-downgrades"},
        {"windows"},
    }};
    const auto fields = TRY(collect_fields(section, names));
    UpdaterConfig config;
    if (fields[0]) {
        if (!fields[0]->is_array())
            return std::unexpected(invalid_type(*fields[0], "a sequence"));
        // Each item must be a string that parses as a URL, and the first failure ends the read. A
        // missing endpoints field leaves the list empty, which also passes the https check.
        for (const auto& item : *fields[0]) {
            const std::string text = TRY(read_string(item));
            config.endpoints.push_back(TRY(url::Url::parse(text)));
        }
    }
    if (!fields[1])
        return fail("missing field `pubkey`");
    config.pubkey = TRY(read_string(*fields[1]));
    bool* switches[] = {
        &config.dangerous_insecure_transport_protocol,
        &config.dangerous_accept_invalid_certs,
        &config.dangerous_accept_invalid_hostnames,
        &config.require_signed_version,
        &config.allow_downgrades,
    };
    for (std::size_t i = 0; i < std::size(switches); ++i)
        if (fields[2 + i])
            *switches[i] = TRY(read_bool(*fields[2 + i]));
    if (fields[7]) {
        // The windows options are validated so that a malformed one fails here, but the value read
        // is discarded.
        if (auto windows = read_windows_updater_settings(*fields[7]); !windows)
            return std::unexpected(windows.error());
    }

    // Over plain http anyone on the path could answer the manifest; the package signature
    // still holds, but a downgrade-free, tamper-free check needs a secure channel.
    if (!config.dangerous_insecure_transport_protocol) {
        for (const auto& endpoint : config.endpoints)
            if (endpoint.scheme() != "https")
                return fail(
                    "The configured updater endpoint must use a secure protocol like `https`.");
    }
    return config;
}

Result<UpdaterConfig> read_updater_settings_text(std::string_view json_text) {
    const Json section = TRY(parse_json_keeping_duplicates(json_text));
    return read_updater_settings(section);
}

}  // namespace platform::updater
