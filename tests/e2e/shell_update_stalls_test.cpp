// Background work that waits on a silent peer holds up nothing else: a notification server
// that never answers leaves the update checks free, and an update service that accepts the
// request and never answers leaves the notifications free and fails the check after the test
// configuration's short bound (3 s without a byte).
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/e2e_test.hpp"
#include "support/notification_server_double.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kManifestPath = "/downloads/desktop/latest.json";
constexpr const char* kCheckFailedText =
    "Couldn't reach Brivan. Check your connection and try again.";
// Longer than every wait below: a request that is never answered while the test runs.
constexpr auto kNever = std::chrono::hours(1);
// The worker pool has four threads, so a fifth task is the first that a blocked pool holds.
constexpr int kMoreChecksThanWorkers = 6;

class ShellUpdateStallsTest : public E2eTest {
protected:
    void publish_current_version() {
        Json manifest = {{"version", "1.3.3"},
                         {"pub_date", "2026-12-01T10:00:00Z"},
                         {"platforms",
                          {{"linux-x86_64-appimage",
                            {{"url", fixture().origin() + "/unused"}, {"signature", "unused"}}}}}};
        fixture().set_route(kManifestPath, HttpResponse::json(manifest.dump()));
    }
};

TEST_F(ShellUpdateStallsTest, ANotificationServerThatNeverAnswersDelaysNoCheck) {
    auto server = NotificationServerDouble::create(NotificationServerDouble::Answers::never);
    ASSERT_TRUE(server) << server.error().message;
    publish_current_version();
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto menu = open_tray_menu();
    ASSERT_TRUE(menu);

    // Each answer is a notification that the server takes and never answers. Were the calls
    // waiting on workers, the fifth check would wait for the bus's 25 s reply time-out; the
    // wait here is shorter than that and far longer than a check takes.
    for (int click = 1; click <= kMoreChecksThanWorkers; ++click) {
        SCOPED_TRACE("click " + std::to_string(click));
        ASSERT_TRUE(menu->click("Check for updates"));
        auto calls = (*server)->wait_for_calls(static_cast<std::size_t>(click), 20s);
        ASSERT_TRUE(calls) << "the check's answer did not come";
        EXPECT_EQ(calls->back().summary, "Brivan is up to date");
    }
    EXPECT_TRUE(run->running());
}

TEST_F(ShellUpdateStallsTest, AServiceThatNeverAnswersDelaysNoNotificationAndTheChecksFail) {
    auto server = NotificationServerDouble::create();
    ASSERT_TRUE(server) << server.error().message;
    HttpResponse silent = HttpResponse::json("{}");
    silent.delay = kNever;
    fixture().set_route(kManifestPath, silent);
    // Four checks, one for each worker, then a notification while they wait; then each
    // check's answer.
    const std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>S</title></head><body>"
        "<script>\n" +
        HttpsFixture::report_script() + "\nconst checks = " + std::to_string(4) +
        ";\n"
        "window.addEventListener('load', async () => {\n"
        "  const bridge = window.__DESKTOP_BRIDGE__;\n"
        "  const pending = [];\n"
        "  for (let i = 0; i < checks; ++i)\n"
        "    pending.push(bridge.invoke('check_updates').then(\n"
        "        value => ({ok: true, value}), error => ({ok: false, value: String(error)})));\n"
        "  await new Promise(resolve => setTimeout(resolve, 500));\n"
        "  await bridge.invoke('notify', {title: 'While checking'});\n"
        "  for (const answer of await Promise.all(pending))\n"
        "    await report({event: 'check', ...answer});\n"
        "});\n"
        "</script></body></html>";
    fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(page));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);

    auto notified = (*server)->wait_for_call(
        [](const NotifyCall& call) { return call.summary == "While checking"; }, kStartTimeout);
    ASSERT_TRUE(notified) << "the notification waited for the checks";
    EXPECT_TRUE(fixture().wait_for_request(
        [](const HttpRequest& request) { return request.path == kManifestPath; }, 1s));

    std::vector<Json> answers;
    ASSERT_TRUE(wait_until(
        [&] {
            answers.clear();
            for (const Json& report : fixture().reports())
                if (report.value("event", "") == "check")
                    answers.push_back(report);
            return answers.size() >= 4;
        },
        kStartTimeout))
        << "the checks never ended";
    for (const Json& answer : answers) {
        EXPECT_FALSE(answer["ok"].get<bool>()) << answer.dump();
        EXPECT_EQ(answer["value"], kCheckFailedText) << answer.dump();
    }
    EXPECT_TRUE(run->running());
}

}  // namespace
}  // namespace testsupport
