// The permission data as the generator reads it: the manifests of the application, the
// framework and the services, and the grants resolved from the capability files.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_input.hpp"

namespace generator {

inline constexpr std::string_view kAppManifestName = "__app-acl__";

struct PermissionData {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
};

struct ManifestData {
    std::string name;
    std::string file;
    std::optional<std::vector<std::string>> default_members;
    std::map<std::string, PermissionData> permissions;
};

// One resolved place a command may be called from.
struct GrantData {
    bool local = false;
    // The origin pattern of a remote grant; empty for a local one.
    std::string origin_pattern;
    std::vector<std::string> window_globs;
    std::vector<std::string> webview_globs;
};

struct PermissionTables {
    std::map<std::string, ManifestData> manifests;
    std::map<std::string, std::vector<GrantData>> allowed;
    std::map<std::string, std::vector<GrantData>> denied;
};

// "allow-" or "deny-" and the command with "-" for "_".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The application's own manifest: an allow- and a deny- permission for each listed command.
Result<ManifestData> read_app_commands(const std::filesystem::path& file);

// A manifest of the framework or a service: its commands, its default group and any
// permissions of its own beyond the allow-/deny- pairs.
Result<ManifestData> read_manifest(const std::filesystem::path& file);

// Checks every default group against the manifests (a member must be a permission of the
// same manifest, or "<manifest>:default" of a manifest that has one).
Result<void> check_default_groups(const std::map<std::string, ManifestData>& manifests);

struct CapabilitySettings {
    std::string service_host;
    bool development_origin = false;
};

// Resolves the capability files (in file-name order) into grants.
Result<void> read_capabilities(const std::vector<std::filesystem::path>& files,
                               const CapabilitySettings& settings, PermissionTables& tables);

}  // namespace generator
