// The page's six commands, called by the service's page through the bridge in the real
// program, with a notification server and a launcher on the session bus.
#include <gtest/gtest.h>

#include "support/e2e_test.hpp"
#include "support/notification_server_double.hpp"
#include "support/unity_launcher_double.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

using nlohmann::json;

// A page that makes the calls of `calls` (a JavaScript array of [command, arguments]) one
// after another once it has loaded, and reports every outcome.
std::string calling_page(const std::string& calls) {
    // Splices `calls` into the script unchanged, so it must be JavaScript array text; each call is
    // awaited before the next, so results keep the array's order, and a rejected invoke stores its
    // error as the value with ok false.
    return "<!doctype html><html><head><meta "
           "charset=\"utf-8\"><title>Brivan</title></head><body><script>" +
           HttpsFixture::report_script() + R"(
const bridge = window.__DESKTOP_BRIDGE__;
window.addEventListener('load', async () => {
    const results = [];
    for (const [cmd, args] of )" +
           calls + R"() {
        try {
            results.push({cmd, ok: true, value: await bridge.invoke(cmd, args)});
        } catch (error) {
            results.push({cmd, ok: false, value: error});
        }
    }
    report({event: 'results', results});
});
</script></body></html>)";
}

// SetUp starts a notification server double and a launcher double before any run, so the notify
// and set_unread calls have a receiver.
class ShellCommandsTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_TRUE(m_notifications = start_notification_server());
        ASSERT_TRUE(m_launcher = start_launcher());
    }

    // Sets the page route before start() so the first load is the calling page; returns nullopt
    // when the program does not start or no "results" report comes within kStartTimeout, otherwise
    // the results array, one entry per call.
    std::optional<json> run_calls(const std::string& calls) {
        fixture().set_route("/", HttpResponse::html(calling_page(calls)));
        if (!start())
            return std::nullopt;
        auto report = fixture().wait_for_report(
            [](const json& r) { return r.value("event", "") == "results"; }, kStartTimeout);
        if (!report)
            return std::nullopt;
        return (*report)["results"];
    }

    NotificationServerDouble* m_notifications = nullptr;
    UnityLauncherDouble* m_launcher = nullptr;
};

TEST_F(ShellCommandsTest, TheSixCommandsAnswerAsTheyShould) {
    auto results = run_calls(R"([
        ['update_status', undefined],
        ['set_unread', {count: 3}],
        ['set_unread', {count: -1}],
        ['set_unread', {count: '3'}],
        ['notify', {title: 'Hello', body: 'World'}],
        ['notify', {body: 'no title'}],
        ['show_window', undefined],
        ['restart_to_update', undefined],
        ['set_unread', {count: 0}],
        ['Set_Unread', {count: 1}],
        ['plugin:notification|notify', {title: 'x'}],
        ['plugin:process|exit', {code: 0}]
    ])");
    ASSERT_TRUE(results) << "the page never reported";
    // The call list has twelve entries, so any other size means a call was skipped or added; the
    // dump shows which.
    ASSERT_EQ(results->size(), 12u) << results->dump();
    auto at = [&](std::size_t i) { return (*results)[i]; };

    EXPECT_EQ(at(0), json({{"cmd", "update_status"},
                           {"ok", true},
                           {"value", {{"current", "1.3.3"}, {"ready", nullptr}}}}));
    EXPECT_EQ(at(1)["ok"], true);
    EXPECT_EQ(at(1)["value"], nullptr);
    // Entries 2 and 3 (count -1 and count '3') both fail argument checking, so only the common
    // prefix of the message is fixed.
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(at(i)["ok"], false);
        EXPECT_TRUE(at(i)["value"].get<std::string>().starts_with(
            "invalid args `count` for command `set_unread`: "))
            << at(i);
    }
    EXPECT_EQ(at(4)["ok"], true);
    EXPECT_EQ(at(5)["ok"], false);
    EXPECT_EQ(
        at(5)["value"],
        "invalid args `title` for command `notify`: command notify missing required key title");
    EXPECT_EQ(at(6)["ok"], true);
    EXPECT_EQ(at(7), json({{"cmd", "restart_to_update"}, {"ok", true}, {"value", nullptr}}));
    // Entry 8 sets count 0, which the launcher check below expects to hide the badge.
    EXPECT_EQ(at(8)["ok"], true);
    // Names the grants do not hold are refused before any handler: case matters, and no
    // service command is granted to the page.
    EXPECT_EQ(at(9)["value"], "Command Set_Unread not allowed by ACL");
    EXPECT_EQ(at(10)["value"], "Command plugin:notification|notify not allowed by ACL");
    EXPECT_EQ(at(11)["value"], "Command plugin:process|exit not allowed by ACL");

    // One notification, from the call that had a title.
    auto call = m_notifications->wait_for_call(
        [](const NotifyCall& c) { return c.summary == "Hello"; }, 10s);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->body, "World");
    EXPECT_EQ(call->arguments,
              "('brivan-desktop-e2e', uint32 0, 'brivan-desktop-e2e', 'Hello', 'World', @as [], "
              "@a{sv} {}, -1)");
    // The wait returned once "Hello" arrived; the pause gives a stray notification time to show
    // before the count, so the titleless call at entry 5 is confirmed to have sent nothing.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_notifications->calls().size(), 1u);

    // The badge: 3, then hidden for 0.
    auto shown =
        m_launcher->wait_for_update([](const LauncherUpdate& u) { return u.count == 3; }, 10s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->app_uri, "application://Brivan.desktop");
    EXPECT_EQ(shown->count_visible, true);
    // The hide shows as count 0 together with count_visible false.
    auto hidden = m_launcher->wait_for_update(
        [](const LauncherUpdate& u) { return u.count == 0 && u.count_visible == false; }, 10s);
    EXPECT_TRUE(hidden);
}

TEST_F(ShellCommandsTest, NotifyCutsLongTextsOnWholeCharacters) {
    // 121 copies of "é" are 242 bytes in UTF-8; the expected title is 120 whole characters (240
    // bytes), so no two-byte sequence is split. The 401-byte body is cut to 400, and a null body
    // arrives as "".
    auto results = run_calls(R"([
        ['notify', {title: 'é'.repeat(121), body: 'b'.repeat(401)}],
        ['notify', {title: 'empty body', body: null}]
    ])");
    ASSERT_TRUE(results);
    // Waits for both calls; index 0 is the long texts and index 1 the null body, in the order the
    // page made them.
    auto calls = m_notifications->wait_for_calls(2, 10s);
    ASSERT_TRUE(calls);
    std::string title;
    // Appends the two UTF-8 bytes of "é", once per kept character.
    for (int i = 0; i < 120; ++i)
        title += "\xC3\xA9";
    EXPECT_EQ((*calls)[0].summary, title);
    EXPECT_EQ((*calls)[0].body, std::string(400, 'b'));
    EXPECT_EQ((*calls)[1].body, "");
}

TEST_F(ShellCommandsTest, ShowWindowBringsAHiddenWindowForward) {
    fixture().set_route("/", HttpResponse::html(calling_page(R"([['show_window', undefined]])")));
    ProgramOptions options;
    // --hidden starts the program with its main window not shown, so only the show_window call can
    // map it.
    options.args = {"--hidden"};
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    // The report means show_window has already answered before the window is looked for.
    ASSERT_TRUE(fixture().wait_for_report(
        [](const json& r) { return r.value("event", "") == "results"; }, kStartTimeout));
    auto window = wait_for_main_window(*run, 30s);
    ASSERT_TRUE(window);
    EXPECT_TRUE(x11().wait_mapped(*window, 10s));
}

}  // namespace
}  // namespace testsupport
