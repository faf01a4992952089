// What the program sends to the desktop session on the page's behalf: notifications to the
// notification server, and the unread count to the launcher through libunity; and what it
// reads of the session's own files: the Downloads folder in user-dirs.dirs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/e2e_test.hpp"
#include "support/files.hpp"
#include "support/launcher_entry.hpp"
#include "support/notification_server_double.hpp"
#include "support/temp_dir.hpp"
#include "support/test_settings.hpp"
#include "support/unity_launcher_double.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A start page that calls the commands in order, each after the previous one has answered,
// and reports every answer as {"event": "answer", "command", "ok", "value"}.
std::string command_page(const std::vector<std::pair<std::string, Json>>& calls) {
    Json list = Json::array();
    for (const auto& [command, args] : calls)
        list.push_back({{"command", command}, {"args", args}});
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Commands</title></head>"
           "<body><script>\n" +
           HttpsFixture::report_script() + "\nconst calls = " + list.dump() +
           ";\n"
           "window.addEventListener('load', async () => {\n"
           "  const bridge = window.__DESKTOP_BRIDGE__;\n"
           "  for (const call of calls) {\n"
           "    try {\n"
           "      const value = await bridge.invoke(call.command, call.args);\n"
           "      await report({event: 'answer', command: call.command, ok: true, value});\n"
           "    } catch (error) {\n"
           "      await report({event: 'answer', command: call.command, ok: false,\n"
           "                    value: String(error)});\n"
           "    }\n"
           "  }\n"
           "});\n"
           "</script></body></html>";
}

class DesktopServicesTest : public E2eTest {
protected:
    // The answers of the page's calls, once `count` have arrived.
    std::vector<Json> answers(std::size_t count) {
        std::vector<Json> found;
        wait_until(
            [&] {
                found.clear();
                for (const Json& report : fixture().reports())
                    if (report.value("event", "") == "answer")
                        found.push_back(report);
                return found.size() >= count;
            },
            kStartTimeout);
        return found;
    }
};

TEST_F(DesktopServicesTest, ThePagesNotificationReachesTheServerAsOneNotifyCall) {
    auto server = NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    fixture().set_route(HttpsFixture::kStartPath,
                        HttpResponse::html(command_page(
                            {{"notify", {{"title", "New message"}, {"body", "From Ann"}}},
                             // Called once the first has answered: its notification reaches
                             // the server after anything more the first one would send.
                             {"notify", {{"title", "Later"}}}})));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);

    auto answered = answers(2);
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_TRUE(answered[0]["ok"].get<bool>()) << answered[0].dump();
    EXPECT_TRUE(answered[1]["ok"].get<bool>()) << answered[1].dump();
    auto calls = (*server)->wait_for_calls(1, 30s);
    ASSERT_TRUE(calls);
    const std::string program = e2e_program().filename().string();
    EXPECT_EQ(calls->front().arguments, "('" + program + "', uint32 0, '" + program +
                                            "', 'New message', 'From Ann', @as [], @a{sv} {}, -1)");
    ASSERT_TRUE((*server)->wait_for_call(
        [](const NotifyCall& call) { return call.summary == "Later"; }, 30s));
    const std::vector<NotifyCall> all = (*server)->calls();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].summary, "Later") << "the first notification was sent more than once";
}

// Page text stays text on every server: one that reads markup in a body gets it escaped,
// one that does not gets it as it is, and neither reads markup in a summary. The server is
// asked once.
TEST_F(DesktopServicesTest, ThePagesTextReachesTheServerAsText) {
    const std::string title = "fish & chips < 3 > 2 <b>bold</b>";
    const std::string body =
        "<a href=\"https://evil.test/phish\">open</a> fish & chips < 3 > 2 "
        "<img src=\"file:///etc/passwd\"> &amp;";
    const std::string escaped =
        "&lt;a href=\"https://evil.test/phish\"&gt;open&lt;/a&gt; fish &amp; chips &lt; 3 &gt; 2 "
        "&lt;img src=\"file:///etc/passwd\"&gt; &amp;amp;";
    struct Case {
        std::vector<std::string> capabilities;
        std::string expected_body;
    };
    const Case cases[] = {
        {{"body", "body-markup", "body-hyperlinks", "body-images"}, escaped},
        {{"body", "body-hyperlinks"}, body},
        {{}, body},
    };
    for (const Case& c : cases) {
        auto server = NotificationServerDouble::create(NotificationServerDouble::Answers::yes,
                                                       c.capabilities);
        ASSERT_TRUE(server) << server.error().message;
        fixture().set_route(
            HttpsFixture::kStartPath,
            HttpResponse::html(command_page({{"notify", {{"title", title}, {"body", body}}},
                                             {"notify", {{"title", title}, {"body", body}}}})));
        ProgramRun* run = start();
        ASSERT_NE(run, nullptr);
        auto calls = (*server)->wait_for_calls(2, 30s);
        ASSERT_TRUE(calls);
        for (const NotifyCall& call : *calls) {
            EXPECT_EQ(call.summary, title);
            EXPECT_EQ(call.body, c.expected_body) << ::testing::PrintToString(c.capabilities);
        }
        EXPECT_EQ((*server)->capability_questions(), 1u);
        run->terminate();
    }
}

TEST_F(DesktopServicesTest, ThePagesOwnNotificationIsReplacedAndShowsNothing) {
    auto server = NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    const std::string page =
        "<!doctype html><html><head><meta "
        "charset=\"utf-8\"><title>N</title></head><body><script>\n" +
        HttpsFixture::report_script() +
        "\nwindow.addEventListener('load', async () => {\n"
        "  new Notification('From the page', {body: 'ignored'});\n"
        "  let thrown = '';\n"
        "  try { Notification.permission = 'granted'; } catch (e) { thrown = e.message; }\n"
        "  await report({event: 'notification', permission: Notification.permission, thrown});\n"
        // Shown after anything the page's own notification would have shown.
        "  await window.__DESKTOP_BRIDGE__.invoke('notify', {title: 'Later'});\n"
        "});\n"
        "</script></body></html>";
    fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(page));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto report = fixture().wait_for_report(
        [](const Json& r) { return r.value("event", "") == "notification"; }, kStartTimeout);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["permission"], "default");
    EXPECT_EQ((*report)["thrown"], "Readonly property");
    ASSERT_TRUE((*server)->wait_for_call(
        [](const NotifyCall& call) { return call.summary == "Later"; }, 30s));
    const std::vector<NotifyCall> all = (*server)->calls();
    ASSERT_EQ(all.size(), 1u) << "the page's notification was shown";
    EXPECT_EQ(all[0].summary, "Later") << "the page's notification was shown";
}

TEST_F(DesktopServicesTest, WithoutANotificationServerTheCommandStillSucceeds) {
    fixture().set_route(HttpsFixture::kStartPath,
                        HttpResponse::html(command_page({{"notify", {{"title", "Hello"}}}})));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto answered = answers(1);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_TRUE(answered[0]["ok"].get<bool>()) << answered[0].dump();
    EXPECT_TRUE(run->running());
}

TEST_F(DesktopServicesTest, TheUnreadCountReachesTheLauncherAndGoesAway) {
    auto launcher = UnityLauncherDouble::create();
    ASSERT_TRUE(launcher) << launcher.error().message;
    fixture().set_route(HttpsFixture::kStartPath,
                        HttpResponse::html(command_page(
                            {{"set_unread", {{"count", 3}}}, {"set_unread", {{"count", 0}}}})));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);

    auto answered = answers(2);
    ASSERT_EQ(answered.size(), 2u);
    for (const Json& answer : answered)
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    // The desktop id is the installed launcher entry's file name, which is how a dock finds
    // the entry whose badge it shows.
    const std::string app_uri = "application://" + launcher_entry_name();
    auto shown = (*launcher)->wait_for_update(
        [&](const LauncherUpdate& update) {
            return update.app_uri == app_uri && update.count == 3 && update.count_visible == true;
        },
        30s);
    ASSERT_TRUE(shown) << "no update with count 3";
    auto hidden = (*launcher)->wait_for_update(
        [&](const LauncherUpdate& update) {
            return update.app_uri == app_uri && update.count == 0 && update.count_visible == false;
        },
        30s);
    ASSERT_TRUE(hidden) << "no update that hides the count";
}

TEST_F(DesktopServicesTest, WithoutALauncherTheUnreadCountChangesNothingAndFailsNothing) {
    fixture().set_route(HttpsFixture::kStartPath,
                        HttpResponse::html(command_page({{"set_unread", {{"count", 5}}}})));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto answered = answers(1);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_TRUE(answered[0]["ok"].get<bool>()) << answered[0].dump();
    EXPECT_TRUE(run->running());
}

// A user-directories file written on another system, with "\r\n" line ends: it still names
// the Downloads folder, and the site's download is saved there.
TEST_F(DesktopServicesTest, AUserDirsFileWithCrlfLineEndsStillGivesDownloads) {
    TempDir home{"brivan-home"};
    ASSERT_TRUE(write_file(home / ".config" / "user-dirs.dirs",
                           "# written elsewhere\r\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r\n"));
    std::filesystem::create_directories(home / "Downloads");
    HttpResponse file = HttpResponse::bytes(HttpBody(std::string("saved")), "text/plain");
    file.headers.push_back({"Content-Disposition", "attachment; filename=\"notes.txt\""});
    fixture().set_route("/files/notes", file);
    fixture().set_route(HttpsFixture::kStartPath,
                        HttpResponse::html("<!doctype html><html><body><script>\n"
                                           "window.addEventListener('load', () => {\n"
                                           "  const link = document.createElement('a');\n"
                                           "  link.href = '/files/notes';\n"
                                           "  link.download = '';\n"
                                           "  document.body.appendChild(link);\n"
                                           "  link.click();\n"
                                           "});\n"
                                           "</script></body></html>"));
    ProgramOptions options;
    options.home = home.path();
    ASSERT_NE(start(options), nullptr);
    EXPECT_TRUE(wait_until([&] { return read_file(home / "Downloads" / "notes.txt") == "saved"; },
                           kStartTimeout))
        << "nothing was saved in Downloads";
}

}  // namespace
}  // namespace testsupport
