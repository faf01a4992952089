// The update service's settings, read once at start-up from the application's "updater"
// section. Reading refuses what the service could not run safely: a missing key, a key
// given twice, and (unless explicitly allowed) an endpoint that is not https. Any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "url/url.hpp"

namespace platform::updater {

struct UpdaterConfig {
    std::vector<url::Url> endpoints;
    // Base64 of a minisign public-key file.
    std::string pubkey;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;
    // The "windows" section (another system's installer options) is read and checked, and
    // then dropped: other_systems_settings.hpp.
};

// Reads an already parsed section. A tree made by nlohmann's own parser has lost any
// duplicate key; prefer read_updater_settings_text when the text is at hand.
Result<UpdaterConfig> read_updater_settings(const nlohmann::ordered_json& section);

// Parses the section's JSON text first, keeping duplicate keys so that they are refused.
Result<UpdaterConfig> read_updater_settings_text(std::string_view json_text);

}  // namespace platform::updater
