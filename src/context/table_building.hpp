// Small constructors the generated context code is written in, so that the generated file
// stays a flat list of calls. Only the context thread uses them, while the context is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acl/grant_table.hpp"
#include "base/error.hpp"
#include "base/semver.hpp"

namespace context::build {

// The permission that allows exactly `command`, and the one that denies it.
platform::acl::CommandPermission allow_permission(std::string identifier, std::string command);
platform::acl::CommandPermission deny_permission(std::string identifier, std::string command);

// A default group with these members, in this order.
platform::acl::PermissionGroup default_group(std::vector<std::string> members);

// Each fails with a message that names the value that did not parse.
platform::Result<platform::SemVer> package_version(std::string_view text);
platform::Result<platform::acl::Glob> label_glob(std::string_view pattern);
platform::Result<platform::acl::OriginPattern> origin_pattern(std::string_view pattern_text);

platform::acl::CommandGrant grant(platform::acl::GrantOrigin origin,
                                  std::vector<platform::acl::Glob> window_globs,
                                  std::vector<platform::acl::Glob> webview_globs);

}  // namespace context::build
