/*
 * Reads the application's command list, the framework and service manifests and the capability
 * files into PermissionTables. Each manifest's commands become an "allow-" and a "deny-"
 * permission, and a manifest may add more permissions of its own. Default groups are checked
 * across manifests only once all of them are loaded. Each capability turns its windows, web views,
 * local flag and origin patterns into grants, and appends those grants under every command that
 * its listed application permissions allow or deny. Capabilities can only be read after the
 * application manifest is in tables.manifests. Their patterns are compiled by the same glob and
 * origin compilers the program uses at start.
 */
#include "permission_model.hpp"

#include <algorithm>
#include <set>

#include "acl/glob.hpp"
#include "acl/origin.hpp"

namespace generator {

namespace {

constexpr std::string_view kServiceHostMarker = "@SERVICE_HOST@";

// Command names are lower-case words joined by "_", so that the identifier rule can be
// reversed: "-" in an identifier always stands for "_" in the command.
bool is_command_name(std::string_view name) {
    // The first character must be a lower-case letter, and digits and "_" may follow: "get_user_2"
    // passes, while "2fa", "_x" and "Get" fail.
    if (name.empty() || !(name.front() >= 'a' && name.front() <= 'z')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The key is read with strings, not optional_strings. The names are returned in file order once
// each one is checked for form and for a repeat.
Result<std::vector<std::string>> read_commands(ObjectReader& reader) {
    auto commands = TRY(reader.strings("commands"));
    std::set<std::string> seen;
    for (const std::string& command : commands) {
        if (!is_command_name(command)) {
            return std::unexpected(
                reader.error("commands", "\"" + command +
                                             "\" is not a command name (lower-case words joined "
                                             "by \"_\")"));
        }
        if (!seen.insert(command).second) {
            return std::unexpected(reader.error("commands", "duplicate identifier: the command \"" +
                                                                command + "\" is listed twice"));
        }
    }
    return commands;
}

// Inserts into the manifest's permission map keyed by identifier. A second identifier fails, and
// `key` puts the entry, such as "commands" or "permissions[3]", into the message.
Result<void> add_permission(ManifestData& manifest, PermissionData permission,
                            const ObjectReader& reader, std::string_view key) {
    // Copied before the move, because the message below needs it after `permission` has been moved
    // from.
    const std::string identifier = permission.identifier;
    if (!manifest.permissions.emplace(identifier, std::move(permission)).second) {
        return std::unexpected(reader.error(
            key, "duplicate identifier: the permission \"" + identifier + "\" is defined twice"));
    }
    return {};
}

// For the command "open_file" this adds "allow-open-file", which allows only that command, and
// "deny-open-file", which denies only it. Command names have no "-", so pairs made from different
// commands never clash.
Result<void> add_command_pairs(ManifestData& manifest, const std::vector<std::string>& commands,
                               const ObjectReader& reader) {
    for (const std::string& command : commands) {
        TRY_VOID(add_permission(manifest,
                                PermissionData{permission_identifier("allow-", command),
                                               std::nullopt,
                                               {command},
                                               {},
                                               std::nullopt,
                                               std::nullopt},
                                reader, "commands"));
        TRY_VOID(add_permission(manifest,
                                PermissionData{permission_identifier("deny-", command),
                                               std::nullopt,
                                               {},
                                               {command},
                                               std::nullopt,
                                               std::nullopt},
                                reader, "commands"));
    }
    return {};
}

// An absent key gives an empty optional, which is not the same as an empty list. The elements are
// kept as raw JSON and their kinds are not checked here.
Result<std::optional<std::vector<Json>>> read_scope(ObjectReader& reader, std::string_view key) {
    const Json* found = reader.value(key);
    if (!found) {
        return std::optional<std::vector<Json>>();
    }
    if (!found->is_array()) {
        return std::unexpected(reader.error(key, "expected a list of scope values"));
    }
    return std::optional<std::vector<Json>>(std::vector<Json>(found->begin(), found->end()));
}

// Reads one entry of a manifest's "permissions" list, where `where` is e.g. "permissions[2]". An
// absent allow or deny becomes an empty list, while an absent scope stays nullopt.
Result<PermissionData> read_extra_permission(const Json& value, const std::string& file,
                                             const std::string& where) {
    auto reader = TRY(ObjectReader::open(value, file, where));
    PermissionData permission;
    permission.identifier = TRY(reader.string("identifier"));
    permission.description = TRY(reader.optional_string("description"));
    permission.allow = TRY(reader.optional_strings("allow")).value_or(std::vector<std::string>{});
    permission.deny = TRY(reader.optional_strings("deny")).value_or(std::vector<std::string>{});
    permission.scope_allow = TRY(read_scope(reader, "scope_allow"));
    permission.scope_deny = TRY(read_scope(reader, "scope_deny"));
    TRY_VOID(reader.finish());
    // Checked after finish, so an unknown key in the same entry is reported before an empty
    // identifier.
    if (permission.identifier.empty()) {
        return std::unexpected(reader.error("identifier", "must not be empty"));
    }
    return permission;
}

// Makes one grant for local pages, with an empty pattern, when `local` is set, then one grant per
// origin pattern, each for the same windows and web views. With local false and no patterns the
// result is empty, so the capability's permissions add no grant.
std::vector<GrantData> grants_of(const std::vector<std::string>& windows,
                                 const std::vector<std::string>& webviews, bool local,
                                 const std::vector<std::string>& origin_patterns) {
    std::vector<GrantData> grants;
    if (local) {
        grants.push_back(GrantData{true, "", windows, webviews});
    }
    for (const std::string& pattern : origin_patterns) {
        grants.push_back(GrantData{false, pattern, windows, webviews});
    }
    return grants;
}

// The search resumes after the inserted host. For a marker at 8 and a 15-character host, the next
// search starts at 23, so text from the host is never searched again.
std::string substitute_host(std::string text, std::string_view host) {
    for (std::size_t at = text.find(kServiceHostMarker); at != std::string::npos;
         at = text.find(kServiceHostMarker, at + host.size())) {
        text.replace(at, kServiceHostMarker.size(), host);
    }
    return text;
}

// Each pattern is compiled here by the code that compiles it when the program starts, so a
// pattern the program would refuse, and stop on, stops the build instead, naming its entry.
template <typename Compile>
Result<void> check_compiles(const ObjectReader& reader, std::string_view key,
                            const std::vector<std::string>& patterns, Compile compile) {
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        auto compiled = compile(patterns[i]);
        if (!compiled) {
            // The index goes into the entry, so the message names e.g. "urls[1]" alongside the
            // compiler's own message.
            return std::unexpected(reader.error(std::string(key) + "[" + std::to_string(i) + "]",
                                                compiled.error().message));
        }
    }
    return {};
}

std::vector<std::string> with_host(const std::vector<std::string>& urls, std::string_view host) {
    std::vector<std::string> patterns;
    for (const std::string& url : urls) {
        patterns.push_back(substitute_host(url, host));
    }
    return patterns;
}

// All keys are read and finish is called before any check of meaning, so an unknown or ill-typed
// key is reported first. References must be plain identifiers from the application manifest.
Result<void> read_capability(const std::filesystem::path& path, const CapabilitySettings& settings,
                             std::set<std::string>& capability_ids, PermissionTables& tables) {
    const std::string file = path.string();
    const Json document = TRY(read_json_file(path));
    auto reader = TRY(ObjectReader::open(document, file, ""));
    const std::string identifier = TRY(reader.string("identifier"));
    // Read only so that finish accepts the key; the value is not used.
    TRY(reader.optional_string("description"));
    const auto windows =
        TRY(reader.optional_strings("windows")).value_or(std::vector<std::string>{});
    const auto webviews =
        TRY(reader.optional_strings("webviews")).value_or(std::vector<std::string>{});
    const bool local = TRY(reader.boolean("local", false));
    // An absent "remote" reads as an empty object, so both URL lists come out empty, and
    // remote.finish still rejects unknown keys inside it.
    auto remote = TRY(reader.object("remote"));
    auto urls = TRY(remote.optional_strings("urls")).value_or(std::vector<std::string>{});
    auto development_urls =
        TRY(remote.optional_strings("developmentUrls")).value_or(std::vector<std::string>{});
    TRY_VOID(remote.finish());
    const auto permissions = TRY(reader.strings("permissions"));
    TRY_VOID(reader.finish());

    // The set is shared across all files, so the error names the file that comes later in reading
    // order.
    if (!capability_ids.insert(identifier).second) {
        return std::unexpected(reader.error(
            "identifier",
            "duplicate identifier: another capability is named \"" + identifier + "\""));
    }
    if (windows.empty() && webviews.empty()) {
        return std::unexpected(
            reader.error("windows", "a capability must name at least one window or web view"));
    }

    // The development patterns are checked in every build, so that switching the development
    // origin on cannot meet a pattern that fails only then.
    std::vector<std::string> origin_patterns = with_host(urls, settings.service_host);
    // Hosts are substituted before compiling, so the compiler checks the final text.
    const std::vector<std::string> development_patterns =
        with_host(development_urls, settings.service_host);
    TRY_VOID(check_compiles(reader, "windows", windows, platform::acl::Glob::compile));
    TRY_VOID(check_compiles(reader, "webviews", webviews, platform::acl::Glob::compile));
    TRY_VOID(
        check_compiles(remote, "urls", origin_patterns, platform::acl::OriginPattern::compile));
    TRY_VOID(check_compiles(remote, "developmentUrls", development_patterns,
                            platform::acl::OriginPattern::compile));
    // Development patterns join the grants only in a development-origin build, after both lists
    // have passed the compile check.
    if (settings.development_origin) {
        origin_patterns.insert(origin_patterns.end(), development_patterns.begin(),
                               development_patterns.end());
    }
    const std::vector<GrantData> grants = grants_of(windows, webviews, local, origin_patterns);

    // at() needs the application manifest, which read_inputs inserts before any capability is
    // read.
    const ManifestData& app = tables.manifests.at(std::string(kAppManifestName));
    std::set<std::string> listed;
    for (const std::string& reference : permissions) {
        if (!listed.insert(reference).second) {
            return std::unexpected(reader.error(
                "permissions",
                "duplicate identifier: the permission \"" + reference + "\" is listed twice"));
        }
        // rfind splits at the last colon: "a:b:c" gives the manifest part "a:b". A known manifest
        // gets the clearer message, and any other prefix is unknown.
        if (const std::size_t colon = reference.rfind(':'); colon != std::string::npos) {
            const std::string manifest = reference.substr(0, colon);
            if (tables.manifests.contains(manifest)) {
                return std::unexpected(reader.error(
                    "permissions", "\"" + reference +
                                       "\": only the application's own permissions can be "
                                       "granted to pages"));
            }
            return std::unexpected(
                reader.error("permissions", "unknown permission \"" + reference + "\""));
        }
        auto found = app.permissions.find(reference);
        if (found == app.permissions.end()) {
            return std::unexpected(
                reader.error("permissions", "unknown permission \"" + reference + "\""));
        }
        // Grants are appended, not merged. Two capabilities, or two permissions within one
        // capability, that cover the same command each add their own copies, in reading order.
        for (const std::string& command : found->second.allow) {
            auto& list = tables.allowed[command];
            list.insert(list.end(), grants.begin(), grants.end());
        }
        for (const std::string& command : found->second.deny) {
            auto& list = tables.denied[command];
            list.insert(list.end(), grants.begin(), grants.end());
        }
    }
    return {};
}

}  // namespace

// Turns "_" into "-": ("allow-", "read_file") gives "allow-read-file". Command names never hold
// "-", so the command can be read back from the identifier.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    for (char c : command) {
        identifier.push_back(c == '_' ? '-' : c);
    }
    return identifier;
}

// The application's file may hold only "commands", which finish enforces before the pairs are
// built. The manifest always gets the name kAppManifestName.
Result<ManifestData> read_app_commands(const std::filesystem::path& path) {
    const std::string file = path.string();
    const Json document = TRY(read_json_file(path));
    auto reader = TRY(ObjectReader::open(document, file, ""));
    ManifestData manifest;
    manifest.name = std::string(kAppManifestName);
    manifest.file = file;
    const auto commands = TRY(read_commands(reader));
    TRY_VOID(reader.finish());
    TRY_VOID(add_command_pairs(manifest, commands, reader));
    return manifest;
}

Result<ManifestData> read_manifest(const std::filesystem::path& path) {
    const std::string file = path.string();
    const Json document = TRY(read_json_file(path));
    auto reader = TRY(ObjectReader::open(document, file, ""));
    ManifestData manifest;
    manifest.file = file;
    manifest.name = TRY(reader.string("name"));
    TRY(reader.optional_string("description"));
    // The application's own name is refused, so no other manifest can take its place in the map.
    if (manifest.name.empty() || manifest.name == kAppManifestName) {
        return std::unexpected(reader.error("name", "\"" + manifest.name +
                                                        "\" cannot name a "
                                                        "manifest here"));
    }
    const auto commands = TRY(read_commands(reader));
    // Nullopt when absent. check_default_groups lets "<name>:default" point only at a manifest
    // that has this list, even an empty one.
    manifest.default_members = TRY(reader.optional_strings("default"));
    TRY_VOID(add_command_pairs(manifest, commands, reader));

    // Extra permissions are added after the command pairs, so one that reuses an "allow-" or
    // "deny-" identifier fails as a duplicate.
    if (const Json* extra = reader.value("permissions")) {
        if (!extra->is_array()) {
            return std::unexpected(reader.error("permissions", "expected a list of permissions"));
        }
        for (std::size_t i = 0; i < extra->size(); ++i) {
            const std::string where = "permissions[" + std::to_string(i) + "]";
            auto permission = TRY(read_extra_permission((*extra)[i], file, where));
            TRY_VOID(add_permission(manifest, std::move(permission), reader, where));
        }
    }
    TRY_VOID(reader.finish());

    // Only repeats are checked here. Whether each member exists waits for check_default_groups,
    // because a member may name another manifest's group.
    if (manifest.default_members) {
        std::set<std::string> seen;
        for (const std::string& member : *manifest.default_members) {
            if (!seen.insert(member).second) {
                return std::unexpected(reader.error(
                    "default", "duplicate identifier: \"" + member + "\" is listed twice"));
            }
        }
    }
    return manifest;
}

// A member passes if it is a permission of its own manifest, or if it is "<other>:default" where
// `other` is a different loaded manifest with a default list. For example, "fs:default" in the
// manifest "net" passes when "fs" has a default list. Chains are not followed further.
Result<void> check_default_groups(const std::map<std::string, ManifestData>& manifests) {
    for (const auto& [name, manifest] : manifests) {
        if (!manifest.default_members) {
            continue;
        }
        for (const std::string& member : *manifest.default_members) {
            if (manifest.permissions.contains(member)) {
                continue;
            }
            // "<manifest>:default" names another manifest's default group.
            constexpr std::string_view suffix = ":default";
            // The length test keeps the manifest part non-empty, so a bare ":default" fails.
            if (member.size() > suffix.size() && member.ends_with(suffix)) {
                auto other = manifests.find(member.substr(0, member.size() - suffix.size()));
                if (other != manifests.end() && other->first != name &&
                    other->second.default_members) {
                    continue;
                }
            }
            return platform::fail(manifest.file + ": default: \"" + member +
                                  "\" is not a permission of the manifest \"" + name + "\"");
        }
    }
    return {};
}

// Files are read in the order given, and capability identifiers stay unique across all of them
// through the shared set.
Result<void> read_capabilities(const std::vector<std::filesystem::path>& files,
                               const CapabilitySettings& settings, PermissionTables& tables) {
    std::set<std::string> capability_ids;
    for (const auto& file : files) {
        TRY_VOID(read_capability(file, settings, capability_ids, tables));
    }
    return {};
}

}  // namespace generator
