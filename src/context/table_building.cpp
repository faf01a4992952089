/*
 * Small by-value constructors for the generated context code: single-command allow or deny
 * permissions, the default group, command grants, and parse wrappers for versions, globs and
 * origin patterns. Strings and vectors are moved into the result.
 */
#include "table_building.hpp"

#include <utility>

namespace context::build {

using platform::acl::CommandPermission;

CommandPermission allow_permission(std::string identifier, std::string command) {
    CommandPermission permission;
    permission.identifier = std::move(identifier);
    permission.allow.push_back(std::move(command));
    return permission;
}

CommandPermission deny_permission(std::string identifier, std::string command) {
    CommandPermission permission;
    permission.identifier = std::move(identifier);
    permission.deny.push_back(std::move(command));
    return permission;
}

platform::acl::PermissionGroup default_group(std::vector<std::string> members) {
    // The name is fixed to "default" and the second field is left empty.
    return platform::acl::PermissionGroup{"default", "", std::move(members)};
}

platform::Result<platform::SemVer> package_version(std::string_view text) {
    auto version = platform::SemVer::parse(text);
    // Unlike the two wrappers below, the error is rewrapped so it quotes the text, as in invalid
    // package version "x": followed by SemVer's own message.
    if (!version) {
        return platform::fail("invalid package version \"" + std::string(text) +
                              "\": " + version.error().message);
    }
    return std::move(*version);
}

platform::Result<platform::acl::Glob> label_glob(std::string_view pattern) {
    // The glob's own compile error already names the pattern.
    return platform::acl::Glob::compile(pattern);
}

platform::Result<platform::acl::OriginPattern> origin_pattern(std::string_view pattern_text) {
    // The pattern's own compile error already names the pattern.
    return platform::acl::OriginPattern::compile(pattern_text);
}

platform::acl::CommandGrant grant(platform::acl::GrantOrigin origin,
                                  std::vector<platform::acl::Glob> window_globs,
                                  std::vector<platform::acl::Glob> webview_globs) {
    // The fourth member is left empty.
    return platform::acl::CommandGrant{std::move(origin), std::move(window_globs),
                                       std::move(webview_globs), std::nullopt};
}

}  // namespace context::build
