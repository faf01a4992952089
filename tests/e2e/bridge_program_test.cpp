// The page bridge through the real program: the service's start page calls invoke in the
// window "main" and reports what each call gave.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/closed_port.hpp"
#include "support/e2e_test.hpp"
#include "support/process_memory.hpp"
#include "support/wait.hpp"

namespace testsupport {
namespace {

constexpr const char* kCallingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bridge page</title></head>
<body>
<script>
@REPORT@
const bridge = window.__DESKTOP_BRIDGE__;
const settle = (p) => p.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
const wrongKey = () => {
  const request = fetch('ipc://localhost/update_status', { method: 'POST', body: '{}', headers: {
    'Content-Type': 'application/json', 'desktop-invoke-key': 'wrongwrongwrongwrong',
    'desktop-callback': '1', 'desktop-error': '2' } });
  const timeout = new Promise((resolve) => setTimeout(() => resolve('pending'), 5000));
  return Promise.race([request.then(() => 'answered', () => 'failed'), timeout]);
};
window.addEventListener('load', async () => {
  const results = {
    flag: window.__DESKTOP_APP__ === true,
    metadata: bridge.metadata,
    status: await settle(bridge.invoke('update_status')),
    unread: await settle(bridge.invoke('set_unread', { count: 3 })),
    badArgs: await settle(bridge.invoke('set_unread', { count: -1 })),
    plugin: await settle(bridge.invoke('plugin:notification|notify', { title: 'x' })),
    exit: await settle(bridge.invoke('plugin:process|exit', { code: 0 })),
    unknown: await settle(bridge.invoke('no_such_command')),
    wrongKey: await wrongKey(),
  };
  report({ event: 'bridge', results });
});
</script>
</body></html>)";

class BridgeProgramTest : public E2eTest {};

TEST_F(BridgeProgramTest, TheServicePageCallsExactlyTheGrantedCommands) {
    std::string page = kCallingPage;
    const std::string marker = "@REPORT@";
    page.replace(page.find(marker), marker.size(), HttpsFixture::report_script());
    fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(page));

    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    auto report = fixture().wait_for_report(
        [](const nlohmann::json& r) { return r.is_object() && r.value("event", "") == "bridge"; },
        kStartTimeout);
    ASSERT_TRUE(report) << "the page never reported; stderr: " << run->standard_error();
    const nlohmann::json& results = (*report)["results"];

    EXPECT_EQ(results["flag"], true);
    EXPECT_EQ(results["metadata"], nlohmann::json::parse(R"({"currentWindow": {"label": "main"},
                                                             "currentWebview": {"label": "main"}})"));
    ASSERT_TRUE(results["status"].contains("resolved")) << results["status"];
    EXPECT_EQ(results["status"]["resolved"]["ready"], nullptr);
    EXPECT_EQ(results["unread"], nlohmann::json::parse(R"({"resolved": null})"));
    ASSERT_TRUE(results["badArgs"].contains("rejected")) << results["badArgs"];
    EXPECT_TRUE(results["badArgs"]["rejected"].get<std::string>().starts_with(
        "invalid args `count` for command `set_unread`: "))
        << results["badArgs"];
    EXPECT_EQ(results["plugin"],
              nlohmann::json::parse(
                  R"({"rejected": "Command plugin:notification|notify not allowed by ACL"})"));
    EXPECT_EQ(
        results["exit"],
        nlohmann::json::parse(R"({"rejected": "Command plugin:process|exit not allowed by ACL"})"));
    EXPECT_EQ(
        results["unknown"],
        nlohmann::json::parse(R"({"rejected": "Command no_such_command not allowed by ACL"})"));
    // A wrong key gets no response: the request is finished as a failed load, so that the
    // engine frees it and its body.
    EXPECT_EQ(results["wrongKey"], "failed");

    EXPECT_TRUE(run->running()) << "the refused exit did not end the program";
    const std::string output = run->standard_output() + run->standard_error();
    EXPECT_EQ(output.find("wrongwrongwrongwrong"), std::string::npos) << output;
    EXPECT_EQ(output.find("bridge refused"), std::string::npos) << "debug output is off";
}

// Asked for, the bridge's debug output names each refusal's check, the command and the
// sending document's origin, and never the key that a page sent.
TEST_F(BridgeProgramTest, TheBridgesDebugOutputNamesEachRefusalWithoutTheKey) {
    std::string page = kCallingPage;
    const std::string marker = "@REPORT@";
    page.replace(page.find(marker), marker.size(), HttpsFixture::report_script());
    fixture().set_route(HttpsFixture::kStartPath, HttpResponse::html(page));

    ProgramOptions options;
    options.env = {{"G_MESSAGES_DEBUG", "brivan-bridge"}};
    ProgramRun* run = start(options);
    ASSERT_NE(run, nullptr);
    auto report = fixture().wait_for_report(
        [](const nlohmann::json& r) { return r.is_object() && r.value("event", "") == "bridge"; },
        kStartTimeout);
    ASSERT_TRUE(report) << "the page never reported; stderr: " << run->standard_error();

    const std::string from = "\" from " + fixture().origin();
    for (const std::string& line : {"(grant check): command \"plugin:process|exit" + from,
                                    "(grant check): command \"no_such_command" + from,
                                    "(key check): command \"update_status" + from}) {
        // GLib writes debug lines to the standard output.
        EXPECT_TRUE(wait_until(
            [&] {
                return run->standard_output().find("bridge refused a call " + line) !=
                       std::string::npos;
            },
            5s))
            << line << "\n"
            << run->standard_output();
    }
    const std::string output = run->standard_output() + run->standard_error();
    EXPECT_EQ(output.find("wrongwrongwrongwrong"), std::string::npos) << output;
    EXPECT_EQ(output.find("desktop-invoke-key"), std::string::npos) << output;
}

// A foreign site that the service page sends the window on to. It makes its own bridge take the
// fallback path (a header name that fetch refuses), keeps calling `notify` and `set_unread`
// every few milliseconds and sends the window to an address of the service's host that
// fails: while the engine loads its error page, the calls still come from the foreign page.
constexpr const char* kForeignPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Elsewhere</title></head>
<body>
<script>
@REPORT@
const bridge = window.__DESKTOP_BRIDGE__;
const settle = (p) => p.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
window.addEventListener('load', async () => {
  const forced = await settle(bridge.invoke('notify', { title: 'foreign', body: 'forcing' },
                                            { headers: { 'bad header': 'x' } }));
  const before = await settle(bridge.invoke('set_unread', { count: 42 }));
  setInterval(() => {
    for (let i = 0; i < 4; ++i) {
      bridge.invoke('notify', { title: 'foreign', body: 'during' }).catch(() => {});
      bridge.invoke('set_unread', { count: 42 }).catch(() => {});
    }
  }, 3);
  await report({ event: 'foreign', forced, before });
  setTimeout(() => { location.href = '@FAILING@'; }, 10);
});
</script>
</body></html>)";

std::string filled(std::string page,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [marker, value] : values)
        page.replace(page.find(marker), marker.size(), value);
    return page;
}

TEST_F(BridgeProgramTest, AForeignPageCallingThroughAFailingNavigationToTheServiceHostRunsNothing) {
    NotificationServerDouble* notifications = start_notification_server();
    UnityLauncherDouble* launcher = start_launcher();
    ASSERT_TRUE(notifications && launcher);
    auto closed = ClosedPort::create();
    ASSERT_TRUE(closed.has_value()) << closed.error().message;
    // The second origin: plain http on the numeric loopback address, which no grant names.
    HttpsFixtureOptions options;
    options.port = 0;
    options.plain_http = true;
    auto foreign = HttpsFixture::create(options);
    ASSERT_TRUE(foreign.has_value()) << foreign.error().message;
    const std::string foreign_url =
        "http://127.0.0.1:" + std::to_string((*foreign)->port()) + "/foreign";
    (*foreign)->set_route(
        "/foreign",
        HttpResponse::html(
            filled(kForeignPage,
                   {{"@REPORT@", HttpsFixture::report_script()},
                    {"@FAILING@", "https://localhost:" + std::to_string(closed->port()) + "/"}})));
    fixture().set_route(HttpsFixture::kStartPath,
                        HttpResponse::html("<!doctype html><script>location.href = '" +
                                           foreign_url + "';</script>"));

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        (*foreign)->clear_records();
        notifications->clear();
        launcher->clear();
        ProgramRun* program = start();
        ASSERT_NE(program, nullptr);
        auto report = (*foreign)->wait_for_report(
            [](const nlohmann::json& r) { return r.value("event", "") == "foreign"; },
            kStartTimeout);
        ASSERT_TRUE(report) << "the foreign page never reported; stderr: "
                            << program->standard_error();
        // Its calls before the navigation are refused, on either path.
        EXPECT_EQ((*report)["forced"],
                  nlohmann::json::parse(R"({"rejected": "Command notify not allowed by ACL"})"));
        EXPECT_EQ(
            (*report)["before"],
            nlohmann::json::parse(R"({"rejected": "Command set_unread not allowed by ACL"})"));
        // The navigation fails at once; the foreign page has called meanwhile and goes on
        // until the error page replaces it.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_TRUE(notifications->calls().empty())
            << notifications->calls().size() << " notifications of the foreign page were shown";
        for (const LauncherUpdate& update : launcher->updates())
            EXPECT_NE(update.count, std::optional<std::int64_t>(42)) << update.properties;
        program->terminate();
    }
}

// Values no page needs to post, handed to window.ipc.postMessage: a 2-million-item array and
// a 100 MB text. Both are refused where they are handed over; the shell never sees them.
constexpr const char* kFloodingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Flood</title></head>
<body>
<script>
@REPORT@
const bridge = window.__DESKTOP_BRIDGE__;
const settle = (p) => p.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
window.addEventListener('load', async () => {
  const values = [['array', new Array(2000000).fill(7)], ['text', 'x'.repeat(100 * 1024 * 1024)]];
  await settle(bridge.invoke('update_status'));
  await report({ event: 'ready' });
  while ((await fetch('/go')).status !== 200) await new Promise((r) => setTimeout(r, 50));
  const refusals = {};
  const started = performance.now();
  for (const [name, value] of values) {
    try { window.ipc.postMessage(value); refusals[name] = 'posted'; } catch (e) { refusals[name] = e.name; }
  }
  const status = await settle(bridge.invoke('update_status'));
  const elapsed = performance.now() - started;
  // Time for anything posted to reach the shell before its memory is read.
  await new Promise((r) => setTimeout(r, 1500));
  report({ event: 'flood', refusals, status: 'resolved' in status, elapsed });
});
</script>
</body></html>)";

TEST_F(BridgeProgramTest, APostedFloodIsRefusedAtOnceAndCostsTheShellNothing) {
    fixture().set_route(
        HttpsFixture::kStartPath,
        HttpResponse::html(filled(kFloodingPage, {{"@REPORT@", HttpsFixture::report_script()}})));
    ProgramRun* run = start();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(fixture().wait_for_report(
        [](const nlohmann::json& r) { return r.value("event", "") == "ready"; }, kStartTimeout))
        << "the page never got ready; stderr: " << run->standard_error();
    // The shell's own memory from here on: the page's values live in the web process.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(reset_resident_peak(run->pid()));
    const std::size_t before = resident_peak(run->pid());
    ASSERT_GT(before, 0u);
    fixture().set_route("/go", HttpResponse::html("go"));
    auto report = fixture().wait_for_report(
        [](const nlohmann::json& r) { return r.value("event", "") == "flood"; }, kStartTimeout);
    ASSERT_TRUE(report) << "the page never reported";
    const std::size_t peak = resident_peak(run->pid());

    EXPECT_EQ((*report)["refusals"],
              nlohmann::json::parse(R"({"array": "TypeError", "text": "RangeError"})"));
    EXPECT_EQ((*report)["status"], true);
    // A call on the private scheme right after answers at once: nothing holds the main thread.
    EXPECT_LT((*report)["elapsed"].get<double>(), 2000.0) << *report;
    EXPECT_LE(peak, before + 8 * 1024 * 1024)
        << "the shell's memory grew from " << before / (1024 * 1024) << " MB to "
        << peak / (1024 * 1024) << " MB";
    EXPECT_TRUE(run->running());
}

}  // namespace
}  // namespace testsupport
