// The shape of the permission tables the build generated, checked against the figures the
// tables are meant to have rather than against a second copy of every entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "app_context_build.hpp"

namespace {

using platform::acl::GrantTable;
using platform::acl::PermissionManifest;

// The table is built once per suite from the compiled embedded files, and every test reads that
// one table. Only the permissions part of the built context is kept.
class PermissionTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto built = context::build_app_context(context::compiled_embedded_files());
        ASSERT_TRUE(built.has_value()) << built.error().message;
        // The permissions are moved out of the built context into a heap-held table that lives
        // until TearDownTestSuite deletes it.
        s_table = new GrantTable(std::move(built->permissions));
    }
    static void TearDownTestSuite() {
        delete s_table;
        s_table = nullptr;
    }
    static const GrantTable& table() { return *s_table; }
    // at() throws std::out_of_range for a name that is not among the manifests. A missing manifest
    // therefore fails the test with an exception rather than yielding an empty manifest.
    static const PermissionManifest& manifest(const std::string& name) {
        return table().manifests.at(name);
    }
    // The identifiers come back in the map's own iteration order, and MapOrderIsByteWise relies on
    // that order.
    static std::vector<std::string> identifiers(const std::string& name) {
        std::vector<std::string> ids;
        for (const auto& [id, permission] : manifest(name).permission_map) {
            ids.push_back(id);
        }
        return ids;
    }

    static GrantTable* s_table;
};

GrantTable* PermissionTablesTest::s_table = nullptr;

// The framework's manifests are "core" and its nine "core:" parts. Together with the six plugins
// here and "__app-acl__", they make the seventeen manifests counted below.
const std::vector<std::string> kCoreNames = {
    "core",      "core:app",       "core:event", "core:image",   "core:menu",
    "core:path", "core:resources", "core:tray",  "core:webview", "core:window"};
const std::vector<std::string> kPluginNames = {"autostart", "notification", "opener",
                                               "process",   "updater",      "window-state"};

TEST_F(PermissionTablesTest, SeventeenManifestsInNameOrder) {
    std::vector<std::string> names;
    for (const auto& [name, manifest] : table().manifests) {
        names.push_back(name);
        EXPECT_EQ(manifest.name, name);
    }
    // The expected list is in byte order. "__app-acl__" comes first because '_' sorts below every
    // lowercase letter, and "core" comes before "core:app" because a prefix sorts ahead of its
    // extensions.
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "__app-acl__", "autostart", "core", "core:app", "core:event", "core:image",
                  "core:menu", "core:path", "core:resources", "core:tray", "core:webview",
                  "core:window", "notification", "opener", "process", "updater", "window-state"}));
}

// One row holds a manifest's name, its expected number of permissions, and the expected size of
// its default group.
struct Counts {
    const char* manifest;
    std::size_t permissions;
    std::size_t default_members;
};

TEST_F(PermissionTablesTest, PermissionAndDefaultGroupCounts) {
    const Counts counts[] = {
        {"autostart", 6, 3},     {"core", 0, 9},           {"core:app", 32, 8},
        {"core:event", 8, 4},    {"core:image", 10, 5},    {"core:menu", 44, 22},
        {"core:path", 16, 8},    {"core:resources", 2, 1}, {"core:tray", 24, 12},
        {"core:webview", 36, 4}, {"core:window", 158, 28}, {"notification", 34, 17},
        {"opener", 7, 3},        {"process", 4, 2},        {"updater", 8, 4},
        {"window-state", 6, 3},
    };
    // Every framework and plugin manifest must have exactly one group, named "default" with an
    // empty description, and no global scope schema.
    for (const Counts& c : counts) {
        const PermissionManifest& m = manifest(c.manifest);
        EXPECT_EQ(m.permission_map.size(), c.permissions) << c.manifest;
        ASSERT_TRUE(m.default_group.has_value()) << c.manifest;
        EXPECT_EQ(m.default_group->identifier, "default");
        EXPECT_EQ(m.default_group->description, "");
        EXPECT_EQ(m.default_group->members.size(), c.default_members) << c.manifest;
        EXPECT_TRUE(m.groups.empty());
        EXPECT_FALSE(m.global_scope_schema.has_value());
    }

    // sum applies a per-manifest count to each named manifest and adds the results.
    auto sum = [&](const std::vector<std::string>& names, auto field) {
        std::size_t total = 0;
        for (const auto& name : names)
            total += field(manifest(name));
        return total;
    };
    auto permission_count = [](const PermissionManifest& m) { return m.permission_map.size(); };
    auto member_count = [](const PermissionManifest& m) { return m.default_group->members.size(); };
    // These totals cross-check the rows above. For core: 0+32+8+10+44+16+2+24+36+158 = 330
    // permissions and 9+8+4+5+22+8+1+12+4+28 = 101 default members. For plugins: 6+34+7+4+8+6 =
    // 65.
    EXPECT_EQ(sum(kCoreNames, permission_count), 330u);
    EXPECT_EQ(sum(kCoreNames, member_count), 101u);
    EXPECT_EQ(sum(kPluginNames, permission_count), 65u);

    // The application's own manifest has 12 permissions, an allow- and a deny- for each of the six
    // commands listed in the last test, and it has no default group.
    const PermissionManifest& app = manifest("__app-acl__");
    EXPECT_EQ(app.permission_map.size(), 12u);
    EXPECT_FALSE(app.default_group.has_value());
    EXPECT_TRUE(app.groups.empty());
}

// Every permission but the opener's scope-only one allows or denies exactly the command its
// identifier names, and carries nothing else.
TEST_F(PermissionTablesTest, EveryIdentifierNamesItsCommand) {
    for (const auto& [name, m] : table().manifests) {
        for (const auto& [id, permission] : m.permission_map) {
            EXPECT_EQ(permission.identifier, id);
            EXPECT_FALSE(permission.description.has_value()) << name << " " << id;
            EXPECT_FALSE(permission.scope_deny.has_value()) << name << " " << id;
            EXPECT_FALSE(permission.platforms.has_value()) << name << " " << id;
            EXPECT_FALSE(permission.format_version.has_value()) << name << " " << id;
            // This one permission carries a scope instead of a command. It skips the command
            // checks and is checked in OpenerDefaultUrlsIsScopeOnly.
            if (name == "opener" && id == "allow-default-urls") {
                continue;
            }
            EXPECT_FALSE(permission.scope_allow.has_value()) << name << " " << id;
            const bool allows = id.starts_with("allow-");
            ASSERT_TRUE(allows || id.starts_with("deny-")) << name << " " << id;
            // The prefix "allow-" is 6 characters and "deny-" is 5, and the remaining hyphens
            // become underscores. For example, "deny-set-as-windows-menu-for-nsapp" gives
            // "set_as_windows_menu_for_nsapp", as the checks after the loop spell out.
            std::string command = id.substr(allows ? 6 : 5);
            std::replace(command.begin(), command.end(), '-', '_');
            EXPECT_EQ(permission.allow,
                      allows ? std::vector<std::string>{command} : std::vector<std::string>{})
                << name << " " << id;
            EXPECT_EQ(permission.deny,
                      allows ? std::vector<std::string>{} : std::vector<std::string>{command})
                << name << " " << id;
        }
    }
    const auto& menu = manifest("core:menu").permission_map;
    EXPECT_EQ(menu.at("allow-set-as-windows-menu-for-nsapp").allow,
              std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
    EXPECT_EQ(menu.at("deny-set-as-windows-menu-for-nsapp").deny,
              std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
}

TEST_F(PermissionTablesTest, OpenerDefaultUrlsIsScopeOnly) {
    const auto& permission = manifest("opener").permission_map.at("allow-default-urls");
    EXPECT_TRUE(permission.allow.empty());
    EXPECT_TRUE(permission.deny.empty());
    ASSERT_TRUE(permission.scope_allow.has_value());
    // Each expected scope entry is an object with a single "url" key. The vectors are compared
    // element by element, so the order of the four entries matters too.
    std::vector<nlohmann::ordered_json> expected;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        expected.push_back(nlohmann::ordered_json::object({{"url", url}}));
    }
    EXPECT_EQ(*permission.scope_allow, expected);
    // "allow-default-urls" comes first because 'd' sorts before 'o'.
    EXPECT_EQ(identifiers("opener"),
              (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                        "allow-reveal-item-in-dir", "deny-open-path",
                                        "deny-open-url", "deny-reveal-item-in-dir"}));
}

TEST_F(PermissionTablesTest, MapOrderIsByteWise) {
    for (const auto& [name, m] : table().manifests) {
        const auto ids = identifiers(name);
        // All allow- before all deny-, each half a mirror of the other.
        const auto first_deny = std::find_if(
            ids.begin(), ids.end(), [](const std::string& id) { return id.starts_with("deny-"); });
        EXPECT_TRUE(std::all_of(first_deny, ids.end(), [](const std::string& id) {
            return id.starts_with("deny-");
        })) << name;
    }
    auto position = [&](const std::string& name, const std::string& id) {
        const auto ids = identifiers(name);
        // An absent identifier gets the list's size as its position.
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    // "allow-emit" is a prefix of "allow-emit-to", so it sorts first. In the second pair, the two
    // identifiers first differ after "window", where '-' (0x2D) sorts below 's' (0x73).
    EXPECT_LT(position("core:event", "allow-emit"), position("core:event", "allow-emit-to"));
    EXPECT_LT(position("core:menu", "allow-set-as-window-menu"),
              position("core:menu", "allow-set-as-windows-menu-for-nsapp"));
    EXPECT_EQ(identifiers("core:resources"),
              (std::vector<std::string>{"allow-close", "deny-close"}));
    EXPECT_TRUE(identifiers("core").empty());
}

TEST_F(PermissionTablesTest, DefaultGroupsKeepTheirOwnOrder) {
    // This returns a copy of the default group's members in their stored order, not in map order.
    auto members = [&](const std::string& name) { return manifest(name).default_group->members; };
    // Core's default group lists the other framework manifests' default groups as "name:default"
    // references, in an order that is not alphabetical.
    EXPECT_EQ(members("core"),
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    const auto app = members("core:app");
    ASSERT_EQ(app.size(), 8u);
    EXPECT_EQ(app[0], "allow-version");
    EXPECT_EQ(app[1], "allow-name");
    EXPECT_EQ(app[3], "allow-identifier");
    // The third is the framework-version command's, which the manifest must hold.
    EXPECT_TRUE(manifest("core:app").permission_map.contains(app[2]));
    EXPECT_EQ(members("core:webview"),
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                        "allow-webview-size", "allow-internal-toggle-devtools"}));
    EXPECT_EQ(members("updater"),
              (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                        "allow-download-and-install"}));
    EXPECT_EQ(members("opener"),
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));

    // In the framework's manifests every group of more than one member differs from map order.
    for (const std::string& name : kCoreNames) {
        const auto group = members(name);
        // A group with one member is trivially sorted, so it is skipped; core:resources has only
        // one.
        if (group.size() < 2)
            continue;
        EXPECT_FALSE(std::is_sorted(group.begin(), group.end())) << name;
    }
    // Every member is an allow- permission of its own manifest ("core" aside).
    for (const auto& [name, m] : table().manifests) {
        // Manifests without a default group ("__app-acl__") are skipped, as is "core", whose
        // members are references to other manifests.
        if (!m.default_group || name == "core")
            continue;
        for (const std::string& member : m.default_group->members) {
            EXPECT_TRUE(member.starts_with("allow-")) << name << " " << member;
            EXPECT_TRUE(m.permission_map.contains(member)) << name << " " << member;
        }
    }
    // The default group of core:app holds 8 of its 16 allow- permissions, core:window 28 of 79.
    auto allow_count = [&](const std::string& name) {
        const auto ids = identifiers(name);
        return std::count_if(ids.begin(), ids.end(),
                             [](const std::string& id) { return id.starts_with("allow-"); });
    };
    // Each count is half that manifest's permissions: 16 of 32, 18 of 36 and 79 of 158. This
    // matches each allow- permission having a deny- mirror.
    EXPECT_EQ(allow_count("core:app"), 16);
    EXPECT_EQ(allow_count("core:webview"), 18);
    EXPECT_EQ(allow_count("core:window"), 79);
}

TEST_F(PermissionTablesTest, SharedCommandNamesLiveInEachOfTheirManifests) {
    // Holders are gathered in kCoreNames order, so every expected list must follow that order.
    const std::pair<const char*, std::vector<std::string>> shared[] = {
        {"allow-close", {"core:resources", "core:window"}},
        {"allow-is-enabled", {"core:menu", "core:window"}},
        {"allow-set-enabled", {"core:menu", "core:window"}},
        {"allow-new", {"core:image", "core:menu", "core:tray"}},
        {"allow-set-icon", {"core:menu", "core:tray", "core:window"}},
        {"allow-set-title", {"core:tray", "core:window"}},
    };
    for (const auto& [id, names] : shared) {
        std::vector<std::string> holders;
        for (const std::string& name : kCoreNames) {
            if (manifest(name).permission_map.contains(id))
                holders.push_back(name);
        }
        EXPECT_EQ(holders, names) << id;
    }
}

TEST_F(PermissionTablesTest, OnlyTheSixApplicationCommandsAreGranted) {
    std::vector<std::string> commands;
    // Every granted command has two grants: the first for a local origin and the second for a
    // remote origin pattern. Both are limited to the window glob "main", with no webview globs and
    // no scope.
    for (const auto& [command, grants] : table().allowed) {
        commands.push_back(command);
        ASSERT_EQ(grants.size(), 2u) << command;
        EXPECT_TRUE(grants[0].origin.is_local());
        ASSERT_FALSE(grants[1].origin.is_local());
        EXPECT_EQ(grants[1].origin.pattern().pattern_text, "https://brivan.app/*");
        for (const auto& grant : grants) {
            ASSERT_EQ(grant.window_globs.size(), 1u);
            EXPECT_EQ(grant.window_globs[0].pattern(), "main");
            EXPECT_TRUE(grant.webview_globs.empty());
            EXPECT_FALSE(grant.scope.has_value());
        }
    }
    // These are the six commands behind the twelve "__app-acl__" identifiers, in byte order. No
    // command is denied, and no scope table is filled.
    EXPECT_EQ(commands, (std::vector<std::string>{"check_updates", "notify", "restart_to_update",
                                                  "set_unread", "show_window", "update_status"}));
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().scope_tables.command_scopes.empty());
    EXPECT_TRUE(table().scope_tables.global_scopes.empty());
    EXPECT_TRUE(table().checks_app_commands);
    EXPECT_EQ(
        identifiers("__app-acl__"),
        (std::vector<std::string>{"allow-check-updates", "allow-notify", "allow-restart-to-update",
                                  "allow-set-unread", "allow-show-window", "allow-update-status",
                                  "deny-check-updates", "deny-notify", "deny-restart-to-update",
                                  "deny-set-unread", "deny-show-window", "deny-update-status"}));
}

}  // namespace
