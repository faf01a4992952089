// The record form of the permission manifests: each part of the framework, each service
// and the application itself describes its commands as a named set of permissions. These
// records are the vocabulary grants are made from; the grant check itself reads only the
// resolved grants (grant_table.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::acl {

// One permission: the commands it allows or denies, and the scope values granted with it.
struct CommandPermission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<std::vector<nlohmann::ordered_json>> scope_allow;
    std::optional<std::vector<nlohmann::ordered_json>> scope_deny;
    // The systems the permission applies to; absent means all of them.
    std::optional<std::vector<std::string>> platforms;
    // The version of the permission's own format, where a manifest states one.
    std::optional<std::uint64_t> format_version;
};

// A named selection of permissions of one manifest. A member is a permission identifier of
// the same manifest, or "<manifest>:<group>" naming another manifest's group.
struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct PermissionManifest {
    // The key under which the manifest is stored in GrantTable::manifests.
    std::string name;
    std::optional<PermissionGroup> default_group;
    // Ordered byte-wise by identifier.
    std::map<std::string, CommandPermission> permission_map;
    std::map<std::string, PermissionGroup> groups;
    std::optional<nlohmann::ordered_json> global_scope_schema;
};

}  // namespace platform::acl
