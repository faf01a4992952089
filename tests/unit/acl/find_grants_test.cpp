// The grant check as the page bridge meets it: which command, from which window and which
// page origin, is allowed by which grant. One table of cases runs against grant tables built
// here with the development origin off and on, and against the table the build generated.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "acl/grant_table.hpp"
#include "app_context_build.hpp"
#include "url/url.hpp"

namespace {

using namespace platform::acl;

constexpr int kRefused = -1;

// A pattern that fails to compile is reported and then matches nothing.
OriginPattern pattern(const char* text) {
    auto compiled = OriginPattern::compile(text);
    if (!compiled) {
        ADD_FAILURE() << compiled.error().message;
        return OriginPattern{text, nullptr};
    }
    return std::move(*compiled);
}

Glob glob(const char* text) {
    return *Glob::compile(text);
}

GrantTable make_table(bool development_origin) {
    GrantTable table;
    const Glob main_window = glob("main");
    const OriginPattern service = pattern("https://brivan.app/*");
    const OriginPattern development = pattern("http://localhost:5173");
    std::vector<CommandGrant> grants = {
        CommandGrant{GrantOrigin::local(), {main_window}, {}, std::nullopt},
        CommandGrant{GrantOrigin::remote(service), {main_window}, {}, std::nullopt},
    };
    if (development_origin) {
        grants.push_back(
            CommandGrant{GrantOrigin::remote(development), {main_window}, {}, std::nullopt});
    }
    for (const char* command : {"check_updates", "notify", "restart_to_update", "set_unread",
                                "show_window", "update_status"}) {
        table.allowed.emplace(command, grants);
    }
    table.checks_app_commands = true;
    return table;
}

struct Call {
    const char* name;
    const char* command;
    const char* window;
    const char* webview;
    const char* page_url;   // nullptr: a local page
    int grant_without_dev;  // index of the one grant found, or kRefused
    int grant_with_dev;
};

const Call kCalls[] = {
    {"LocalPageInMain", "set_unread", "main", "main", nullptr, 0, 0},
    {"LocalPageWindowInCapitals", "set_unread", "Main", "main", nullptr, kRefused, kRefused},
    {"LocalPageWindowAllCapitals", "set_unread", "MAIN", "MAIN", nullptr, kRefused, kRefused},
    {"LocalPageLongerWindowLabel", "set_unread", "main2", "main", nullptr, kRefused, kRefused},
    {"LocalPageWindowPrefix", "set_unread", "mainwindow", "main", nullptr, kRefused, kRefused},
    {"LocalPageShorterWindowLabel", "set_unread", "mai", "main", nullptr, kRefused, kRefused},
    {"ServiceRoot", "set_unread", "main", "main", "https://brivan.app/", 1, 1},
    {"ServiceStartUrl", "notify", "main", "main", "https://brivan.app/?source=app", 1, 1},
    {"ServiceDeepPath", "check_updates", "main", "main", "https://brivan.app/a/b/c.html", 1, 1},
    {"ServiceQueryAndFragment", "update_status", "main", "main",
     "https://brivan.app/inbox?page=2&q=x#message-7", 1, 1},
    {"ServiceDefaultPortWritten", "show_window", "main", "main", "https://brivan.app:443/", 1, 1},
    {"ServiceOtherPort", "restart_to_update", "main", "main", "https://brivan.app:8443/x", 1, 1},
    {"ServiceWithUserInfo", "set_unread", "main", "main", "https://user:secret@brivan.app/", 1, 1},
    {"ServiceInCapitals", "set_unread", "main", "main", "HTTPS://BRIVAN.APP/Inbox", 1, 1},
    {"ServiceInAnotherWindow", "set_unread", "settings", "main", "https://brivan.app/", kRefused,
     kRefused},
    {"ServicePlainHttp", "set_unread", "main", "main", "http://brivan.app/", kRefused, kRefused},
    {"AnotherHost", "set_unread", "main", "main", "https://evil.test/", kRefused, kRefused},
    {"Subdomain", "set_unread", "main", "main", "https://www.brivan.app/", kRefused, kRefused},
    {"HostAsPrefix", "set_unread", "main", "main", "https://brivan.app.evil.test/", kRefused,
     kRefused},
    {"HostAsUserInfo", "set_unread", "main", "main", "https://brivan.app@evil.test/", kRefused,
     kRefused},
    {"DevelopmentOrigin", "set_unread", "main", "main", "http://localhost:5173/", kRefused, 2},
    {"DevelopmentOriginAnyPath", "notify", "main", "main",
     "http://localhost:5173/src/main.ts?t=1#x", kRefused, 2},
    {"DevelopmentOtherPort", "set_unread", "main", "main", "http://localhost:5174/", kRefused,
     kRefused},
    {"DevelopmentDefaultPort", "set_unread", "main", "main", "http://localhost/", kRefused,
     kRefused},
    {"DevelopmentNumericLoopback", "set_unread", "main", "main", "http://127.0.0.1:5173/", kRefused,
     kRefused},
    {"DevelopmentOverHttps", "set_unread", "main", "main", "https://localhost:5173/", kRefused,
     kRefused},
    {"DevelopmentInAnotherWindow", "set_unread", "other", "other", "http://localhost:5173/",
     kRefused, kRefused},
    {"PluginCommandFromService", "plugin:notification|notify", "main", "main",
     "https://brivan.app/", kRefused, kRefused},
    {"PluginCommandFromLocalPage", "plugin:process|restart", "main", "main", nullptr, kRefused,
     kRefused},
    {"PluginOpenerFromService", "plugin:opener|open_url", "main", "main", "https://brivan.app/",
     kRefused, kRefused},
    {"FrameworkCommandListen", "listen", "main", "main", "https://brivan.app/", kRefused, kRefused},
    {"FrameworkCommandTitle", "plugin:window|title", "main", "main", "https://brivan.app/",
     kRefused, kRefused},
    {"UnknownCommand", "delete_everything", "main", "main", "https://brivan.app/", kRefused,
     kRefused},
    {"CommandInCapitals", "SET_UNREAD", "main", "main", "https://brivan.app/", kRefused, kRefused},
    {"CommandWithTrailingSpace", "set_unread ", "main", "main", nullptr, kRefused, kRefused},
};

enum class Table { hand_built_without_dev, hand_built_with_dev, generated };

struct TableCase {
    Table table;
    Call call;
};

class FindGrantsTest : public ::testing::TestWithParam<TableCase> {
protected:
    static void SetUpTestSuite() {
        s_without_dev = new GrantTable(make_table(false));
        s_with_dev = new GrantTable(make_table(true));
        auto built = context::build_app_context(context::compiled_embedded_files());
        ASSERT_TRUE(built.has_value()) << built.error().message;
        s_generated = new GrantTable(std::move(built->permissions));
    }
    static void TearDownTestSuite() {
        delete s_without_dev;
        delete s_with_dev;
        delete s_generated;
    }
    static GrantTable* s_without_dev;
    static GrantTable* s_with_dev;
    static GrantTable* s_generated;
};

GrantTable* FindGrantsTest::s_without_dev = nullptr;
GrantTable* FindGrantsTest::s_with_dev = nullptr;
GrantTable* FindGrantsTest::s_generated = nullptr;

TEST_P(FindGrantsTest, FindsExactlyTheExpectedGrant) {
    const auto& [which, call] = GetParam();
    ASSERT_NE(s_generated, nullptr);
    const GrantTable& table = which == Table::hand_built_with_dev      ? *s_with_dev
                              : which == Table::hand_built_without_dev ? *s_without_dev
                                                                       : *s_generated;
    // The product build has the development origin off.
    const int expected =
        which == Table::hand_built_with_dev ? call.grant_with_dev : call.grant_without_dev;

    std::optional<PageOrigin> origin;
    if (call.page_url) {
        auto url = platform::url::Url::parse(call.page_url);
        ASSERT_TRUE(url.has_value()) << call.page_url << ": " << url.error().message;
        origin = PageOrigin::remote(*url);
    } else {
        origin = PageOrigin::local();
    }

    const auto found = table.find_grants(call.command, call.window, call.webview, *origin);
    if (expected == kRefused) {
        EXPECT_FALSE(found.has_value());
        return;
    }
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    const CommandGrant& listed = table.allowed.find(call.command)->second.at(expected);
    const CommandGrant& grant = found->front();
    EXPECT_EQ(grant.origin.is_local(), listed.origin.is_local());
    if (!grant.origin.is_local()) {
        EXPECT_EQ(grant.origin.pattern().pattern_text, listed.origin.pattern().pattern_text);
        // A copy, sharing the compiled pattern.
        EXPECT_EQ(grant.origin.pattern().compiled, listed.origin.pattern().compiled);
    }
}

std::vector<TableCase> all_cases() {
    std::vector<TableCase> cases;
    for (Table table :
         {Table::hand_built_without_dev, Table::hand_built_with_dev, Table::generated}) {
        for (const Call& call : kCalls) {
            cases.push_back({table, call});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, FindGrantsTest, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<TableCase>& param) {
                             const char* table =
                                 param.param.table == Table::hand_built_without_dev ? "DevOff_"
                                 : param.param.table == Table::hand_built_with_dev  ? "DevOn_"
                                                                                   : "Generated_";
                             return table + std::string(param.param.call.name);
                         });

// Labels: web-view globs are tried besides window globs, and either suffices.
TEST(FindGrants, WebViewGlobAloneSuffices) {
    GrantTable table;
    table.allowed.emplace(
        "notify", std::vector<CommandGrant>{CommandGrant{
                      GrantOrigin::local(), {glob("main")}, {glob("panel-*")}, std::nullopt}});
    EXPECT_TRUE(table.find_grants("notify", "other", "panel-3", PageOrigin::local()).has_value());
    EXPECT_TRUE(table.find_grants("notify", "main", "x", PageOrigin::local()).has_value());
    EXPECT_FALSE(table.find_grants("notify", "other", "x", PageOrigin::local()).has_value());
}

// A denial for the page's origin refuses the call whatever the labels; one for another origin
// leaves it alone.
TEST(FindGrants, DenialCoversItsOriginOnly) {
    GrantTable table = make_table(false);
    const OriginPattern service = pattern("https://brivan.app/*");
    table.denied.emplace("notify",
                         std::vector<CommandGrant>{CommandGrant{
                             GrantOrigin::remote(service), {glob("nowhere")}, {}, std::nullopt}});
    const auto parsed = platform::url::Url::parse("https://brivan.app/");
    ASSERT_TRUE(parsed.has_value());
    const auto& page = *parsed;
    EXPECT_FALSE(table.find_grants("notify", "main", "main", PageOrigin::remote(page)));
    EXPECT_TRUE(table.find_grants("notify", "main", "main", PageOrigin::local()));
    EXPECT_TRUE(table.find_grants("set_unread", "main", "main", PageOrigin::remote(page)));
}

// A denial holds whatever it takes to decide it. Its pattern's wildcards must reach the
// standard's answer on hosts a page picks to be costly, and where a pattern's own group
// cannot be decided at all, the denial holds too.
TEST(FindGrants, DenialHoldsOnCostlyAndUndecidablePatterns) {
    struct DenialCase {
        const char* denial;
        std::string page;
    };
    const DenialCase cases[] = {
        {"https://**.internal.example-company.com", "https://a.internal.example-company.com/"},
        {"https://***.internal.example-company.com",
         "https://" + std::string(200, 'b') + ".internal.example-company.com/x?y#z"},
        {"https://*.example-company.com/x(a|a)*(a{30}[bc]|z)",
         "https://a.example-company.com/x" + std::string(60, 'a') + "b"},
    };
    for (const DenialCase& c : cases) {
        SCOPED_TRACE(std::string(c.denial) + " on " + c.page);
        GrantTable table;
        table.allowed.emplace("notify",
                              std::vector<CommandGrant>{CommandGrant{
                                  GrantOrigin::remote(pattern("https://*.example-company.com/*")),
                                  {glob("main")},
                                  {},
                                  std::nullopt}});
        table.denied.emplace("notify",
                             std::vector<CommandGrant>{CommandGrant{
                                 GrantOrigin::remote(pattern(c.denial)), {}, {}, std::nullopt}});
        const auto page = platform::url::Url::parse(c.page);
        ASSERT_TRUE(page.has_value());
        EXPECT_FALSE(table.find_grants("notify", "main", "main", PageOrigin::remote(*page)));
        // The allowing grant alone lets the page call.
        table.denied.clear();
        EXPECT_TRUE(table.find_grants("notify", "main", "main", PageOrigin::remote(*page)));
    }
}

// An allowing grant whose pattern cannot decide the page grants nothing; other grants for the
// command still count.
TEST(FindGrants, AllowWhoseCheckCannotBeDecidedGrantsNothing) {
    GrantTable table;
    table.allowed.emplace(
        "notify",
        std::vector<CommandGrant>{
            CommandGrant{GrantOrigin::remote(pattern("https://brivan.app/x(a|a)*(a{30}[bc]|z)")),
                         {glob("main")},
                         {},
                         std::nullopt},
            CommandGrant{GrantOrigin::local(), {glob("main")}, {}, std::nullopt}});
    const auto costly =
        platform::url::Url::parse("https://brivan.app/x" + std::string(60, 'a') + "b");
    ASSERT_TRUE(costly.has_value());
    EXPECT_FALSE(table.find_grants("notify", "main", "main", PageOrigin::remote(*costly)));
    EXPECT_TRUE(table.find_grants("notify", "main", "main", PageOrigin::local()));
    const auto decidable = platform::url::Url::parse("https://brivan.app/xaaz");
    ASSERT_TRUE(decidable.has_value());
    EXPECT_TRUE(table.find_grants("notify", "main", "main", PageOrigin::remote(*decidable)));
}

// Several grants that match are all returned, in table order.
TEST(FindGrants, ReturnsEveryMatchingGrantInOrder) {
    GrantTable table;
    const OriginPattern any_https = pattern("https://*/*");
    const OriginPattern service = pattern("https://brivan.app/*");
    table.allowed.emplace(
        "notify", std::vector<CommandGrant>{
                      CommandGrant{GrantOrigin::remote(service), {glob("main")}, {}, std::nullopt},
                      CommandGrant{GrantOrigin::local(), {glob("*")}, {}, std::nullopt},
                      CommandGrant{GrantOrigin::remote(any_https), {glob("m*")}, {}, 7}});
    const auto parsed = platform::url::Url::parse("https://brivan.app/x");
    ASSERT_TRUE(parsed.has_value());
    const auto& page = *parsed;
    const auto found = table.find_grants("notify", "main", "", PageOrigin::remote(page));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].origin.pattern().pattern_text, "https://brivan.app/*");
    EXPECT_EQ((*found)[1].scope, std::optional<std::uint64_t>(7));
}

}  // namespace
