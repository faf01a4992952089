#include "acl/grant_table.hpp"

#include <algorithm>

namespace platform::acl {

namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const Glob& glob) { return glob.matches(label); });
}

}  // namespace

std::optional<std::vector<CommandGrant>> GrantTable::find_grants(std::string_view command,
                                                                 std::string_view window_label,
                                                                 std::string_view webview_label,
                                                                 const PageOrigin& origin) const {
    // A denial covers its origins whatever the window; labels are not consulted. A denial
    // whose pattern cannot decide the page holds: an undecided check never opens access.
    if (auto denial = denied.find(command); denial != denied.end()) {
        for (const CommandGrant& grant : denial->second) {
            if (grant.origin.matches(origin).value_or(true)) {
                return std::nullopt;
            }
        }
    }

    auto entry = allowed.find(command);
    if (entry == allowed.end()) {
        return std::nullopt;
    }
    std::vector<CommandGrant> found;
    for (const CommandGrant& grant : entry->second) {
        // Likewise an allowing grant that cannot decide the page grants nothing.
        if (!grant.origin.matches(origin).value_or(false)) {
            continue;
        }
        if (any_matches(grant.webview_globs, webview_label) ||
            any_matches(grant.window_globs, window_label)) {
            found.push_back(grant);
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

}  // namespace platform::acl
