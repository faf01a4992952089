// Background work that waits on a silent peer holds up nothing else: a notification server
// that never answers leaves the update checks free, and an update service that accepts the
// request and never answers leaves the notifications free and fails the check after the test
// configuration's short bound (3 s without a byte). A service that trickles fails at the rate
// floor over the same bound, one that sends without end fails at the size bounds with the
// program's memory bounded, and one that keeps its connection open after an exact answer is
// read at once.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/e2e_test.hpp"
#include "support/notification_server_double.hpp"
#include "support/process_memory.hpp"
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

// Under AddressSanitizer the program's resident memory also holds the allocator's quarantine
// and shadow, which grow with the bytes that pass through; a bound on memory is looser there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMemoryScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kMemoryScale = 4;
#else
constexpr std::size_t kMemoryScale = 1;
#endif
#else
constexpr std::size_t kMemoryScale = 1;
#endif

// A page that makes `checks` page checks at once when it loads and reports each answer as
// {"event": "check", "ok": ..., "value": ...}.
std::string concurrent_checks_page(int checks) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>S</title></head><body>"
           "<script>\n" +
           HttpsFixture::report_script() + "\nconst checks = " + std::to_string(checks) +
           ";\n"
           "window.addEventListener('load', async () => {\n"
           "  const bridge = window.__DESKTOP_BRIDGE__;\n"
           "  const pending = [];\n"
           "  for (let i = 0; i < checks; ++i)\n"
           "    pending.push(bridge.invoke('check_updates').then(\n"
           "        value => ({ok: true, value}), error => ({ok: false, value: String(error)})));\n"
           "  for (const answer of await Promise.all(pending))\n"
           "    await report({event: 'check', ...answer});\n"
           "});\n"
           "</script></body></html>";
}

class ShellUpdateStallsTest : public E2eTest {
protected:
    // The answers of the page's checks, once `count` have come within `timeout`.
    std::optional<std::vector<Json>> wait_for_check_answers(std::size_t count,
                                                            std::chrono::milliseconds timeout) {
        std::vector<Json> answers;
        const bool came = wait_until(
            [&] {
                answers.clear();
                for (const Json& report : fixture().reports())
                    if (report.value("event", "") == "check")
                        answers.push_back(report);
                return answers.size() >= count;
            },
            timeout);
        if (!came)
            return std::nullopt;
        return answers;
    }

    std::size_t manifest_requests() {
        std::size_t n = 0;
        for (const HttpRequest& request : fixture().requests())
            n += request.path == kManifestPath;
        return n;
    }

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

TEST_F(ShellUpdateStallsTest, TwoPageChecksAgainstATricklingServiceShareOneRequestAndFail) {
    // Never silent for the 3 s bound, but far below the rate floor (256 bytes a second
    // against 1 KiB): without the floor this answer would take a minute.
    HttpResponse trickle = HttpResponse::json("{\"version\": \"1.3.3\"");
    trickle.raw = true;
    trickle.repeat = std::string(64, ' ');
    trickle.repeat_every = std::chrono::milliseconds(250);
    trickle.repeat_bytes = 64 * 4 * 60;
    fixture().set_route(kManifestPath, trickle);
    fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(concurrent_checks_page(2)));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);

    // The floor's bound is 3 s; this wait only catches a request that never ends.
    auto answers = wait_for_check_answers(2, kStartTimeout / 2);
    ASSERT_TRUE(answers) << "the checks did not end at the rate floor";
    for (const Json& answer : *answers) {
        EXPECT_FALSE(answer["ok"].get<bool>()) << answer.dump();
        EXPECT_EQ(answer["value"], kCheckFailedText) << answer.dump();
    }
    // The second check shared the first one's request, and so its one worker.
    EXPECT_EQ(manifest_requests(), 1u);
    EXPECT_TRUE(run->running());
}

TEST_F(ShellUpdateStallsTest, AnExactManifestOnAConnectionKeptOpenIsReadAtOnce) {
    const std::string manifest = Json{
        {"version", "1.3.3"},
        {"url", fixture().origin() + "/unused"},
        {"signature", "unused"}}.dump();
    HttpResponse kept_open = HttpResponse::json(manifest);
    kept_open.headers = {{"Content-Length", std::to_string(manifest.size())}};
    kept_open.raw = true;
    kept_open.keep_open = true;
    fixture().set_route(kManifestPath, kept_open);
    fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(concurrent_checks_page(1)));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);

    // Read to the close, the answer would end at the silence bound as a failed check.
    auto answers = wait_for_check_answers(1, kStartTimeout);
    ASSERT_TRUE(answers) << "the check never ended";
    EXPECT_TRUE(answers->front()["ok"].get<bool>()) << answers->front().dump();
    EXPECT_TRUE(run->running());
}

TEST_F(ShellUpdateStallsTest, AnswersBeyondTheSizeBoundsFailWithTheProgramsMemoryBounded) {
    auto* server = start_notification_server();
    ASSERT_NE(server, nullptr);
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // The test configuration's package bound; the manifest's is 10 MiB in every build.
    constexpr std::size_t kPackageBound = 128 * kMiB;
    constexpr const char* kPackagePath = "/downloads/desktop/Brivan.AppImage.tar.gz";
    const Json offer = {
        {"version", "1.4.0"},
        {"platforms",
         {{"linux-x86_64-appimage",
           {{"url", fixture().origin() + kPackagePath}, {"signature", "unused"}}},
          {"linux-x86_64-deb",
           {{"url", fixture().origin() + kPackagePath}, {"signature", "unused"}}},
          {"linux-x86_64-rpm",
           {{"url", fixture().origin() + kPackagePath}, {"signature", "unused"}}},
          {"linux-x86_64",
           {{"url", fixture().origin() + kPackagePath}, {"signature", "unused"}}}}}};
    struct Case {
        std::string name;
        std::string path;
        bool announced_too_large;
        // How far the program's resident memory may grow: the bound, and room for the rest
        // of what a check does.
        std::size_t most_growth;
    } cases[] = {
        {"a manifest without end", kManifestPath, false, 10 * kMiB + 48 * kMiB},
        {"a package without end", kPackagePath, false, kPackageBound + 48 * kMiB},
        // Refused at its headers: none of the body is held.
        {"a package announced larger than the bound", kPackagePath, true, 48 * kMiB},
    };
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto menu = open_tray_menu();
    ASSERT_TRUE(menu);
    std::size_t notified = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four times the larger bound, at full speed; the server stops once the client goes.
        HttpResponse endless = HttpResponse::bytes(HttpBody(std::string(kMiB, ' ')));
        endless.raw = true;
        endless.repeat = std::string(kMiB, ' ');
        endless.repeat_bytes = 4 * kPackageBound;
        if (c.announced_too_large)
            endless.headers = {{"Content-Length", std::to_string(std::uint64_t{1} << 40)}};
        fixture().set_route(kManifestPath, HttpResponse::json(offer.dump()));
        fixture().set_route(c.path, endless);

        ASSERT_TRUE(reset_resident_peak(run->pid()));
        const std::size_t before = resident_now(run->pid());
        ASSERT_TRUE(menu->click("Check for updates"));
        auto calls = server->wait_for_calls(++notified, kStartTimeout);
        ASSERT_TRUE(calls) << "the check's answer did not come";
        EXPECT_EQ(calls->back().summary, "Couldn't check for updates");
        EXPECT_EQ(calls->back().body, kCheckFailedText);
        const std::size_t peak = resident_peak(run->pid());
        EXPECT_LT(peak - std::min(peak, before), kMemoryScale * c.most_growth)
            << "from " << before / kMiB << " MiB to " << peak / kMiB << " MiB";
    }
    EXPECT_TRUE(run->running());
}

}  // namespace
}  // namespace testsupport
