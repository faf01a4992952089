// The resolved permission table: for each command a page may call, the places it may be
// called from. Built once with the application context and never changed afterwards.
//
// Threads: the table is read-only after it is built; the application keeps it behind a lock
// and the page bridge calls find_grants under that lock. Grants handed out are copies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/glob.hpp"
#include "acl/origin.hpp"
#include "acl/permission.hpp"

namespace platform::acl {

// One place a command may be called from: an origin, and labels of the window holding the
// calling web view or of the web view itself (either kind of label suffices).
struct CommandGrant {
    GrantOrigin origin = GrantOrigin::local();
    std::vector<Glob> window_globs;
    std::vector<Glob> webview_globs;
    // Key into ScopeTables::command_scopes, for commands that read their scope.
    std::optional<std::uint64_t> scope;
};

struct ScopeValues {
    std::vector<nlohmann::ordered_json> allow;
    std::vector<nlohmann::ordered_json> deny;
};

struct ScopeTables {
    std::map<std::uint64_t, ScopeValues> command_scopes;
    // Keyed by manifest name; the application's own commands use "__app-acl__".
    std::map<std::string, ScopeValues, std::less<>> global_scopes;
};

struct GrantTable {
    std::map<std::string, PermissionManifest, std::less<>> manifests;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    ScopeTables scope_tables;
    // On when the application has a manifest of its own: then its own commands are checked
    // from every page, local ones included.
    bool checks_app_commands = false;

    // The grants that allow this call, in table order, or none when the call is refused.
    std::optional<std::vector<CommandGrant>> find_grants(std::string_view command,
                                                         std::string_view window_label,
                                                         std::string_view webview_label,
                                                         const PageOrigin& origin) const;
};

}  // namespace platform::acl
